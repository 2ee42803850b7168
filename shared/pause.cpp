/*
 * Passes the pause on to the platform layer's own Sleep.
 */
#include "pause.h"

#include "console_platform.h"

void SleepMilliseconds(std::uint32_t milliseconds) { platform::Sleep(milliseconds); }
