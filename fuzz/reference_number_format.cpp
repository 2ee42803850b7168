/*
 * Formats doubles as text in two styles, working on strings of decimal digits. Both public
 * functions answer non-finite values first, turn the rest into a Decimal and return early on zero,
 * since PowerOfFirstDigit needs a nonzero digit. The fixed style then rounds again through
 * RoundAt, while the general style only trims zeros and places the separator. No state is kept
 * between calls.
 */
#include "reference_number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The value's 15 significant digits as an exact decimal: the integer made of
// the digits, and the power of ten of its last digit.
struct Decimal {
    bool negative;
    std::string digits;  // 15 digits
    int lastPower;
};

Decimal ToDecimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.14e", value);
    Decimal decimal{text[0] == '-', "", 0};
    const char* at = text + (decimal.negative ? 1 : 0);
    for (; *at != 'e'; ++at) {
        if (*at != '.') decimal.digits += *at;
    }
    // The printed exponent belongs to the first digit, and 14 more digits follow it: 12.5 prints
    // as 1.25000000000000e+01, so lastPower is -13.
    decimal.lastPower = std::atoi(at + 1) - 14;
    return decimal;
}

// Adds one to a string of decimal digits.
std::string Increment(std::string digits) {
    for (std::size_t index = digits.size(); index-- > 0;) {
        if (digits[index] != '9') {
            ++digits[index];
            return digits;
        }
        digits[index] = '0';
    }
    // Reached only when every digit was 9, so the result is one digit longer: 999 gives 1000.
    return "1" + digits;
}

std::string StripLeadingZeros(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// Rounds the digits (value digits * 10^lastPower) to a multiple of 10^place,
// halves up in magnitude; returns the digits of value / 10^place.
std::string RoundAt(const Decimal& decimal, int place) {
    const int drop = place - decimal.lastPower;
    if (drop <= 0) return StripLeadingZeros(decimal.digits + std::string(static_cast<std::size_t>(-drop), '0'));
    // Even the first digit lies below the rounding position, so the value is under a tenth of the
    // unit and cannot round up.
    if (drop > static_cast<int>(decimal.digits.size())) return "0";
    const std::string kept = decimal.digits.substr(0, decimal.digits.size() - static_cast<std::size_t>(drop));
    // When all 15 digits drop, kept is empty and the first digit alone decides: 0.005 at place -2
    // becomes 1, which is 0.01.
    const bool roundUp = decimal.digits[decimal.digits.size() - static_cast<std::size_t>(drop)] >= '5';
    return StripLeadingZeros(roundUp ? Increment(kept.empty() ? "0" : kept) : (kept.empty() ? "0" : kept));
}

int PowerOfFirstDigit(const Decimal& decimal) {
    const std::size_t first = decimal.digits.find_first_not_of('0');
    return decimal.lastPower + static_cast<int>(decimal.digits.size() - 1 - first);
}

std::string NonFinite(double value) {
    if (std::isnan(value)) return "nan";
    return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string ReferenceFixedTwoDecimals(double value, const std::string& separator) {
    if (!std::isfinite(value)) return NonFinite(value);
    const Decimal decimal = ToDecimal(value);
    if (decimal.digits.find_first_not_of('0') == std::string::npos) return "0" + separator + "00";
    // Four significant digits, but never more than two decimals.
    int place = PowerOfFirstDigit(decimal) - 3;
    if (place < -2) place = -2;
    const std::string rounded = RoundAt(decimal, place);
    // Returning before the sign is built keeps a small negative such as -0.004 from printing as
    // -0.00.
    if (rounded == "0") return "0" + separator + "00";
    const std::string sign = decimal.negative ? "-" : "";
    // Taken from the rounded digits because a carry can raise the power: 9999.5 rounds to 10000 at
    // place 0, giving power 4 and the text 1E04.
    const int power = static_cast<int>(rounded.size()) - 1 + place;
    if (power >= 4) {
        std::string significant = rounded;
        while (significant.size() > 1 && significant.back() == '0') significant.pop_back();
        std::string exponent = std::to_string(power);
        if (exponent.size() < 2) exponent = "0" + exponent;
        return sign + significant.substr(0, 1) + (significant.size() > 1 ? separator + significant.substr(1) : "") +
               "E" + exponent;
    }
    // Scale to hundredths by appending zeros, then split.
    std::string hundredths = rounded + std::string(static_cast<std::size_t>(place + 2), '0');
    while (hundredths.size() < 3) hundredths = "0" + hundredths;
    // 123.46 is rounded at place -1 to 1235, padded to 12350 and split into 123 and 50.
    return sign + hundredths.substr(0, hundredths.size() - 2) + separator + hundredths.substr(hundredths.size() - 2);
}

std::string ReferenceGeneral(double value, const std::string& separator) {
    if (!std::isfinite(value)) return NonFinite(value);
    const Decimal decimal = ToDecimal(value);
    if (decimal.digits.find_first_not_of('0') == std::string::npos) return "0";
    const std::string sign = decimal.negative ? "-" : "";
    std::string significant = StripLeadingZeros(decimal.digits);
    while (significant.back() == '0') significant.pop_back();
    const int power = PowerOfFirstDigit(decimal);
    // Powers -4 to 14 are written out, so 0.0001 stays positional while 1e15 becomes 1E15; this
    // exponent is not padded.
    if (power < -4 || power >= 15) {
        return sign + significant.substr(0, 1) + (significant.size() > 1 ? separator + significant.substr(1) : "") +
               "E" + std::to_string(power);
    }
    // Positional: place the significant digits around the separator.
    if (power < 0) return sign + "0" + separator + std::string(static_cast<std::size_t>(-power - 1), '0') + significant;
    const std::size_t integerDigits = static_cast<std::size_t>(power) + 1;
    if (significant.size() <= integerDigits)
        return sign + significant + std::string(integerDigits - significant.size(), '0');
    return sign + significant.substr(0, integerDigits) + separator + significant.substr(integerDigits);
}
