// KeyPressed and ClearScreen over an in-memory console.
#include <gtest/gtest.h>

#include "console_helper.h"
#include "fake_console.h"

namespace {

using fake_console::KeyDown;
using fake_console::KeyUp;

// KeyPressed looks at the oldest pending event: a key press is taken and reported, anything else
// makes it discard all that is pending and report nothing. The tests queue events in order and
// check the result together with the queue that is left.
class KeyPressedTest : public testing::Test {
protected:
    void SetUp() override { console_ = &fake_console::Reset(); }
    fake_console::State* console_ = nullptr;
};

TEST_F(KeyPressedTest, NothingPendingLeavesTheVariableAlone) {
    char key = 'q';
    EXPECT_FALSE(KeyPressed(key));
    EXPECT_EQ(key, 'q');
    // An empty queue must not lead to a discard either.
    EXPECT_EQ(console_->flushedEventCalls, 0);
}

TEST_F(KeyPressedTest, InputThatIsNotAConsoleNeverReportsAKey) {
    console_->inputIsConsole = false;
    console_->events = {KeyDown(27), KeyUp(27)};
    char key = 0;
    EXPECT_FALSE(KeyPressed(key));
    EXPECT_EQ(console_->events.size(), 2u) << "nothing is read";
}

TEST_F(KeyPressedTest, PressAndReleaseReportTheKeyOnceThenDiscardTheInput) {
    console_->events = {KeyDown(27), KeyUp(27)};
    char key = 0;
    EXPECT_TRUE(KeyPressed(key));
    EXPECT_EQ(key, 27);
    // Only the press was taken. The release now stands first, so the next call discards the queue
    // and returns false, and the call after that finds it empty.
    EXPECT_EQ(console_->events.size(), 1u) << "the events behind the key stay pending";

    key = 'x';
    EXPECT_FALSE(KeyPressed(key));
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(console_->flushedEventCalls, 1);
    EXPECT_FALSE(KeyPressed(key));
}

TEST_F(KeyPressedTest, KeyWithoutCharacterReportsZero) {
    console_->events = {KeyDown(0)};
    char key = 'a';
    EXPECT_TRUE(KeyPressed(key));
    // True with a 0 is a key without a character. Callers must go by the return value, not by the
    // character.
    EXPECT_EQ(key, 0);
}

TEST_F(KeyPressedTest, SecondFastKeyCountsWhenItCameBeforeTheFirstRelease) {
    // Both presses stand before the first release, so two calls report a and b; the third meets
    // the release of a and empties the queue.
    console_->events = {KeyDown('a'), KeyDown('b'), KeyUp('a'), KeyUp('b')};
    char key = 0;
    ASSERT_TRUE(KeyPressed(key));
    EXPECT_EQ(key, 'a');
    ASSERT_TRUE(KeyPressed(key));
    EXPECT_EQ(key, 'b');
    EXPECT_FALSE(KeyPressed(key));
    EXPECT_TRUE(console_->events.empty()) << "the release of a took the release of b with it";
}

TEST_F(KeyPressedTest, SecondFastKeyIsLostBehindTheFirstRelease) {
    // The second call meets the release of a and throws away the press of b behind it, so b is
    // never reported.
    console_->events = {KeyDown('a'), KeyUp('a'), KeyDown('b'), KeyUp('b')};
    char key = 0;
    ASSERT_TRUE(KeyPressed(key));
    EXPECT_FALSE(KeyPressed(key));
    EXPECT_FALSE(KeyPressed(key));
    EXPECT_EQ(key, 'a');
}

TEST_F(KeyPressedTest, RepeatedKeyDownsCountOncePerRecord) {
    // Presses without a release between them, as a held key gives: each record counts.
    console_->events = {KeyDown('7'), KeyDown('7'), KeyDown('7')};
    char key = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(KeyPressed(key));
    EXPECT_FALSE(KeyPressed(key));
}

TEST_F(KeyPressedTest, EventThatIsNotAKeyDiscardsEverythingPending) {
    // The ESC behind the mouse event is lost with it, though it was never looked at.
    console_->events = {fake_console::MouseEvent(), KeyDown(27)};
    char key = 'k';
    EXPECT_FALSE(KeyPressed(key));
    EXPECT_EQ(key, 'k');
    EXPECT_TRUE(console_->events.empty());
}

TEST(ClearScreen, BlanksTheFirst24RowsAndHomesTheCursor) {
    fake_console::State& console = fake_console::Reset();
    console.cursorColumn = 17;
    console.cursorRow = 20;
    ClearScreen();
    // 24 rows of 80 columns are 1920 cells. Row index 24, the 25th row, must keep the dots it held
    // before the call.
    for (int row = 0; row < 24; ++row) EXPECT_EQ(console.screen[row], std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(console.screen[24], std::string(80, '.')) << "row 25 stays as it was";
    EXPECT_EQ(console.cursorColumn, 0);
    EXPECT_EQ(console.cursorRow, 0);
}

TEST(SleepMilliseconds, PausesThroughThePlatform) {
    fake_console::State& console = fake_console::Reset();
    SleepMilliseconds(250);
    // The pause is only recorded by the fake, so the test does not wait.
    EXPECT_EQ(console.sleeps, std::vector<std::uint32_t>{250});
}

}  // namespace
