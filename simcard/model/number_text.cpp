/*
 * Formats a double with std::to_chars in a stack buffer, independent of the locale.
 */
#include "number_text.h"

#include <charconv>

std::string NumberText(double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, written.ec == std::errc() ? written.ptr : text);
}
