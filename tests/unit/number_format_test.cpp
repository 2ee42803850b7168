/*
 * Checks the two number formats on tables of values and expected texts. FormatFixedTwoDecimals
 * shows at most four significant digits and two decimals, and changes to an exponent form for
 * large values; FormatGeneral shows up to fifteen significant digits and uses an exponent for very
 * small and very large values. Both take the decimal separator as an argument: the tables run with
 * a point, separate tests repeat some values with a comma, and the last test covers infinities and
 * NaN.
 */
#include "number_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

// Shared by both tables. The expected text holds a point, so it fits only calls that pass "." as
// the separator.
struct FormatCase {
    double value;
    const char* withPoint;
};

// Found by GoogleTest through its name; a failing case is then printed as value and expected text.
void PrintTo(const FormatCase& formatCase, std::ostream* out) {
    *out << formatCase.value << " as " << formatCase.withPoint;
}

class FixedTwoDecimals : public testing::TestWithParam<FormatCase> {};

TEST_P(FixedTwoDecimals, WritesTheValueAsTheStatusLinesShowIt) {
    EXPECT_EQ(FormatFixedTwoDecimals(GetParam().value, "."), GetParam().withPoint);
}

INSTANTIATE_TEST_SUITE_P(Values, FixedTwoDecimals,
                         testing::Values(
                             // The examples the programs are written against.
                             FormatCase{1.2349, "1.23"}, FormatCase{-0.456, "-0.46"}, FormatCase{123.456, "123.50"},
                             FormatCase{1234.56, "1235.00"}, FormatCase{12345.6, "1.235E04"},
                             FormatCase{10000.0, "1E04"}, FormatCase{20000.0, "2E04"}, FormatCase{0.0, "0.00"},
                             FormatCase{1.5, "1.50"}, FormatCase{10.0, "10.00"},
                             // Negative values that round to zero carry no sign.
                             FormatCase{-0.004, "0.00"}, FormatCase{-0.006, "-0.01"}, FormatCase{-0.0, "0.00"},
                             // Halves go away from zero, as the value reads in decimal.
                             FormatCase{0.125, "0.13"}, FormatCase{-0.125, "-0.13"}, FormatCase{2.675, "2.68"},
                             FormatCase{0.005, "0.01"}, FormatCase{0.0049, "0.00"}, FormatCase{5.555, "5.56"},
                             FormatCase{123.45, "123.50"}, FormatCase{123.44, "123.40"},
                             // Rounding that carries into another digit.
                             FormatCase{99.995, "100.00"}, FormatCase{999.95, "1000.00"}, FormatCase{9999.4, "9999.00"},
                             FormatCase{9999.5, "1E04"},
                             // The exponent form: four significant digits at most, trailing zeros dropped.
                             FormatCase{-12345.6, "-1.235E04"}, FormatCase{10049.0, "1.005E04"},
                             FormatCase{123456789.0, "1.235E08"}, FormatCase{1e100, "1E100"},
                             // The exponent's second digit: E09, then E10.
                             FormatCase{999950000.0, "1E09"}, FormatCase{9999400000.0, "9.999E09"},
                             FormatCase{9999500000.0, "1E10"}, FormatCase{-1e10, "-1E10"},
                             FormatCase{-2.5e20, "-2.5E20"}));

TEST(FixedTwoDecimalsSeparator, UsesTheRegionalSeparatorAlsoInTheExponentForm) {
    EXPECT_EQ(FormatFixedTwoDecimals(1.2349, ","), "1,23");
    EXPECT_EQ(FormatFixedTwoDecimals(-0.456, ","), "-0,46");
    EXPECT_EQ(FormatFixedTwoDecimals(0.0, ","), "0,00");
    EXPECT_EQ(FormatFixedTwoDecimals(123.456, ","), "123,50");
    EXPECT_EQ(FormatFixedTwoDecimals(1234.56, ","), "1235,00");
    EXPECT_EQ(FormatFixedTwoDecimals(12345.6, ","), "1,235E04");
    // A mantissa of one digit has no decimals and so no separator.
    EXPECT_EQ(FormatFixedTwoDecimals(20000.0, ","), "2E04");
    // The sign is dropped with the comma too when the value rounds to zero.
    EXPECT_EQ(FormatFixedTwoDecimals(-0.004, ","), "0,00");
}

class General : public testing::TestWithParam<FormatCase> {};

TEST_P(General, WritesUpToFifteenSignificantDigits) {
    EXPECT_EQ(FormatGeneral(GetParam().value, "."), GetParam().withPoint);
}

INSTANTIATE_TEST_SUITE_P(
    Values, General,
    testing::Values(FormatCase{0.0, "0"}, FormatCase{-0.0, "0"}, FormatCase{7.0, "7"}, FormatCase{-0.25, "-0.25"},
                    FormatCase{0.00012, "0.00012"}, FormatCase{0.000015, "1.5E-5"}, FormatCase{2.5e20, "2.5E20"},
                    FormatCase{2.5, "2.5"}, FormatCase{-2.5, "-2.5"}, FormatCase{100.0, "100"},
                    FormatCase{1234.5, "1234.5"},
                    // The borders of the positional form.
                    FormatCase{0.0001, "0.0001"}, FormatCase{0.00005, "5E-5"}, FormatCase{1.25e-7, "1.25E-7"},
                    FormatCase{0.000099999, "9.9999E-5"}, FormatCase{9.99999999999999999e-5, "0.0001"},
                    FormatCase{999999999999999.0, "999999999999999"}, FormatCase{1e15, "1E15"},
                    FormatCase{-1e15, "-1E15"}, FormatCase{1.5e-300, "1.5E-300"},
                    // Exponents of one, two and three digits on either side.
                    FormatCase{1e-9, "1E-9"}, FormatCase{1e-10, "1E-10"}, FormatCase{-2.5e-99, "-2.5E-99"},
                    FormatCase{1e-100, "1E-100"}, FormatCase{1e99, "1E99"}, FormatCase{1e100, "1E100"},
                    // Fifteen significant digits, trailing zeros dropped.
                    FormatCase{0.1 + 0.2, "0.3"}, FormatCase{1.0 / 3.0, "0.333333333333333"},
                    FormatCase{2.0 / 3.0, "0.666666666666667"}, FormatCase{123456789012345678.0, "1.23456789012346E17"},
                    FormatCase{std::numeric_limits<double>::max(), "1.79769313486232E308"},
                    FormatCase{std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"}));

// Only the separator differs from the table above; whole numbers such as 0 and 7 show none.
TEST(GeneralSeparator, UsesTheRegionalSeparator) {
    EXPECT_EQ(FormatGeneral(0.0, ","), "0");
    EXPECT_EQ(FormatGeneral(7.0, ","), "7");
    EXPECT_EQ(FormatGeneral(-0.25, ","), "-0,25");
    EXPECT_EQ(FormatGeneral(0.00012, ","), "0,00012");
    EXPECT_EQ(FormatGeneral(0.000015, ","), "1,5E-5");
    EXPECT_EQ(FormatGeneral(2.5e20, ","), "2,5E20");
    EXPECT_EQ(FormatGeneral(2.5, ","), "2,5");
    EXPECT_EQ(FormatGeneral(0.0001, ","), "0,0001");
    EXPECT_EQ(FormatGeneral(1.25e-7, ","), "1,25E-7");
}

// Such values have no digits to round or pad, so the name stands alone, with a minus in front for
// negative infinity, also in the form that otherwise shows two decimals.
TEST(NumberFormats, NonFiniteValuesAreNamed) {
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FormatGeneral(infinity, "."), "inf");
    EXPECT_EQ(FormatFixedTwoDecimals(-infinity, "."), "-inf");
    EXPECT_EQ(FormatGeneral(std::numeric_limits<double>::quiet_NaN(), "."), "nan");
}

}  // namespace
