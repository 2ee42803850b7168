// The two ways the programs write numbers.
//
// Both start from the value rounded to 15 significant digits, the precision at
// which the programs show any double, and use the decimal separator of the
// user's regional settings (see regional_settings.h) unless one is passed.
#pragma once

#include <string>
#include <string_view>

// Voltages on the streaming status lines: rounded once, halves away from zero,
// to two decimals but to no more than four significant digits, and written
// with exactly two decimals (1.2349 -> 1.23, 123.456 -> 123.50). From 10000 on
// the four significant digits are written with an exponent (12345.6 ->
// 1.235E04, 10000 -> 1E04). A negative value that rounds to zero is 0.00.
std::string FormatFixedTwoDecimals(double value);
std::string FormatFixedTwoDecimals(double value, std::string_view decimalSeparator);

// Voltages and spectrum values of spelrin, heltrum and pazzino: up to 15
// significant digits without trailing zeros (7, -0.25, 0.00012), and with an
// exponent below 0.0001 and from 10^15 on (1.5E-5, 1E15, 2.5E20).
std::string FormatGeneral(double value);
std::string FormatGeneral(double value, std::string_view decimalSeparator);
