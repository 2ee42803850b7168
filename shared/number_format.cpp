/*
 * Builds the text from decimal digits and integers instead of further floating-point arithmetic.
 * Both formatters sort out non-finite values first, then let ToDecimalDigits split the value into
 * sign, digits and exponent. FormatFixedTwoDecimals rounds those digits again to a few places,
 * while FormatGeneral only strips trailing zeros and chooses between plain and exponent form. The
 * overloads without a separator fetch the regional one on each call and pass it on.
 */
#include "number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "regional_settings.h"

namespace {

constexpr int kSignificantDigits = 15;

// A finite value as its 15 significant decimal digits d1 d2 ... d15 and the
// power of ten of d1, correctly rounded by the standard library.
struct DecimalDigits {
    bool negative = false;
    std::string digits;  // exactly kSignificantDigits characters '0'..'9'
    int exponent = 0;
    bool IsZero() const { return digits.find_first_not_of('0') == std::string::npos; }
};

// Needs a finite value: the text of an infinity or NaN has no exponent to parse.
DecimalDigits ToDecimalDigits(double value) {
    // Sign, 15 digits, point and an exponent such as e-308 take at most 22 characters, so the
    // conversion cannot run out of room.
    char text[64];
    const auto converted =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, kSignificantDigits - 1);
    const std::string_view scientific(text, static_cast<std::size_t>(converted.ptr - text));

    DecimalDigits result;
    std::size_t at = 0;
    if (scientific[at] == '-') {
        result.negative = true;
        ++at;
    }
    const std::size_t exponentMark = scientific.find('e');
    for (; at < exponentMark; ++at) {
        if (scientific[at] != '.') result.digits += scientific[at];
    }
    // from_chars accepts a minus but no plus sign, so a plus is stepped over: "e+03" is read from
    // "03", "e-05" from "-05".
    std::from_chars(scientific.data() + exponentMark + (scientific[exponentMark + 1] == '+' ? 2 : 1),
                    scientific.data() + scientific.size(), result.exponent);
    return result;
}

std::string NonFiniteText(double value) {
    // Tested first, because a NaN fails the comparison below and would come out as "inf".
    if (std::isnan(value)) return "nan";
    return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string FormatFixedTwoDecimals(double value) { return FormatFixedTwoDecimals(value, DecimalSeparator()); }

std::string FormatFixedTwoDecimals(double value, std::string_view decimalSeparator) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    const DecimalDigits decimal = ToDecimalDigits(value);
    std::string zero = "0";
    zero.append(decimalSeparator).append("00");
    // Leaves before the sign is used, so -0.0 gets no minus.
    if (decimal.IsZero()) return zero;

    // Round at 10^roundingPlace: two decimals, or coarser where that would keep
    // more than four significant digits.
    const int roundingPlace = std::max(decimal.exponent - 3, -2);
    // 123.456 has exponent 2, so it rounds at place -1 and keeps 4 digits: 1234, then 1235 because
    // a 5 follows.
    const int keptDigits = decimal.exponent - roundingPlace + 1;  // at most 4
    std::uint32_t rounded = 0;
    // With no digit kept the first one still decides: 0.005 becomes 0.01. Below 0.001 the count is
    // negative and the result stays 0.
    if (keptDigits >= 0) {
        for (int i = 0; i < keptDigits; ++i)
            rounded = rounded * 10 + static_cast<std::uint32_t>(decimal.digits[i] - '0');
        if (decimal.digits[static_cast<std::size_t>(keptDigits)] >= '5') ++rounded;  // halves away from zero
    }
    if (rounded == 0) return zero;

    std::string text = decimal.negative ? "-" : "";
    const std::string roundedDigits = std::to_string(rounded);
    // Taken from the rounded number, since rounding up can add a digit: 9999.6 becomes 10000 and
    // moves to the exponent form.
    const int powerOfTen = static_cast<int>(roundedDigits.size()) - 1 + roundingPlace;
    if (powerOfTen >= 4) {
        // 10000 and more: the significant digits with an exponent of at least two digits.
        const std::string significant = roundedDigits.substr(0, roundedDigits.find_last_not_of('0') + 1);
        text += significant[0];
        if (significant.size() > 1) text.append(decimalSeparator).append(significant, 1);
        text += 'E';
        if (powerOfTen < 10) text += '0';
        text += std::to_string(powerOfTen);
        return text;
    }
    // roundingPlace is -2, -1 or 0 here: scale the rounded value to hundredths.
    std::uint32_t hundredths = rounded;
    // 1235 at place -1 becomes 12350 hundredths, written 123.50. The largest result, 999900, fits
    // easily.
    for (int place = roundingPlace; place > -2; --place) hundredths *= 10;
    const std::uint32_t cents = hundredths % 100;
    text += std::to_string(hundredths / 100);
    text.append(decimalSeparator);
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}

std::string FormatGeneral(double value) { return FormatGeneral(value, DecimalSeparator()); }

std::string FormatGeneral(double value, std::string_view decimalSeparator) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    const DecimalDigits decimal = ToDecimalDigits(value);
    if (decimal.IsZero()) return "0";

    const std::string significant = decimal.digits.substr(0, decimal.digits.find_last_not_of('0') + 1);
    const int digitCount = static_cast<int>(significant.size());
    std::string text = decimal.negative ? "-" : "";
    if (decimal.exponent >= -4 && decimal.exponent < 15) {
        if (decimal.exponent >= 0) {
            // Digits that end before the units are filled up with zeros: 1200 has digits "12" and
            // needs two more. Otherwise the separator goes in after this many digits.
            const int integerDigits = decimal.exponent + 1;
            if (digitCount <= integerDigits) {
                text += significant;
                text.append(static_cast<std::size_t>(integerDigits - digitCount), '0');
            } else {
                text.append(significant, 0, static_cast<std::size_t>(integerDigits));
                text.append(decimalSeparator).append(significant, static_cast<std::size_t>(integerDigits));
            }
        } else {
            text += '0';
            text.append(decimalSeparator);
            // 0.00012 has exponent -4, so three zeros come before "12".
            text.append(static_cast<std::size_t>(-decimal.exponent - 1), '0');
            text += significant;
        }
        return text;
    }
    text += significant[0];
    if (digitCount > 1) text.append(decimalSeparator).append(significant, 1);
    text += 'E';
    // Not padded to two digits, unlike in FormatFixedTwoDecimals.
    text += std::to_string(decimal.exponent);
    return text;
}
