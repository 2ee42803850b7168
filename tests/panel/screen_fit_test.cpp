// The watch's screen in terminals of several sizes: what fits of each card is
// shown, and a card that does not fit whole says how many of its lines are
// left out; no line is wider than the terminal.
#include <gtest/gtest.h>

#include "screen_fit.h"
#include "status_view.h"

namespace {

std::vector<std::string> Numbered(const std::string& name, int count) {
    std::vector<std::string> lines;
    for (int line = 1; line <= count; ++line) lines.push_back(name + " line " + std::to_string(line));
    return lines;
}

// rows is the terminal height given to FittedScreen; expected is the entire screen from top to
// bottom, blank separator lines included.
struct FitCase {
    const char* what;
    std::size_t rows;
    std::vector<std::string> expected;
};

// Uncut, the two cards need 1 title + 4 + 1 blank + 3 = 9 rows, the height of the first case.
const std::vector<CardLines> kTwoCards = {{0, Numbered("a", 4)}, {1, Numbered("b", 3)}};

// A notice takes a row of its own, so one row too few hides two lines: at 8 rows, 1 + 4 + 1 + 1
// leaves the last row for the notice. At 6 rows the blank line goes too, as blank and notice would
// need 7. At 2 rows card 1 is not even named.
const FitCase kCases[] = {
    {"all fits", 9, {"title", "a line 1", "a line 2", "a line 3", "a line 4", "", "b line 1", "b line 2", "b line 3"}},
    {"the second card cut",
     8,
     {"title", "a line 1", "a line 2", "a line 3", "a line 4", "", "b line 1", "card 1: 2 lines not shown"}},
    {"the second card only named",
     6,
     {"title", "a line 1", "a line 2", "a line 3", "a line 4", "card 1: 3 lines not shown"}},
    {"the first card cut, the second named",
     4,
     {"title", "a line 1", "card 0: 3 lines not shown", "card 1: 3 lines not shown"}},
    {"room for the title and one card's line", 2, {"title", "card 0: 4 lines not shown"}},
};

class FittedScreenTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedScreenTest, ShowsWhatFitsAndSaysWhatItLeftOut) {
    const std::vector<std::string> screen = FittedScreen("title", kTwoCards, GetParam().rows, 80);
    EXPECT_EQ(screen, GetParam().expected);
    EXPECT_LE(screen.size(), GetParam().rows);
}

// The row count becomes the test's name, so each case needs a height of its own.
INSTANTIATE_TEST_SUITE_P(Rows, FittedScreenTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FitCase>& test) { return std::to_string(test.param.rows); });

// The first line has 8 characters in 20 UTF-8 bytes; cut to 5 columns it keeps four blocks and
// gets a ~ as its fifth. "short" is exactly 5 wide and stays whole.
TEST(FittedScreen, CutsLinesToTheColumnsCountingCharactersNotBytes) {
    const std::vector<std::string> screen =
        FittedScreen("title", {{0, {"\u2581\u2582\u2583\u2584\u2585\u2586 V", "short"}}}, 24, 5);
    EXPECT_EQ(screen, (std::vector<std::string>{"title", "\u2581\u2582\u2583\u2584~", "short"}));
    for (const std::string& line : screen) EXPECT_LE(ScreenColumns(line), 5u);
}

}  // namespace
