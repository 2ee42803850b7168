// pazzino's binding to the device library and the keyboard. pazzino carries
// no ConsoleHelper: its KeyPressed lives here, beside the library, and its
// failure report is the variant that waits for Enter without a prompt line.
#pragma once

#include "device_error.h"  // ShowDeviceErrorWithoutPrompt
#include "quarnv2dll.h"

// Polls the keyboard once without waiting, as KeyPressed does in every
// program: true when a key press was taken, its character then stored.
bool KeyPressed(char& keyCharacter);
