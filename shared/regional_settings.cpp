/*
 * Reads the separator once and hands every caller that same string.
 */
#include "regional_settings.h"

#include "console_platform.h"

const std::string& DecimalSeparator() {
    static const std::string separator = platform::ReadDecimalSeparator();
    return separator;
}
