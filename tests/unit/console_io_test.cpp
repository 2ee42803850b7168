// Console lines and reads, and the texts the programs share.
#include <gtest/gtest.h>

#include "console_io.h"
#include "fake_console.h"
#include "fake_device_library.h"
#include "shared_texts.h"

namespace {

// The pointers lead to the fakes' own state, not to a copy: what a test sets through them is what
// the routines read next, and what they write shows up at once.
class ConsoleIoTest : public testing::Test {
protected:
    void SetUp() override {
        console_ = &fake_console::Reset();
        library_ = &fake_library::Reset();
    }
    fake_console::State* console_ = nullptr;
    fake_library::State* library_ = nullptr;
};

TEST_F(ConsoleIoTest, LinesEndWithCarriageReturnAndLineFeedAndAreFlushed) {
    WriteText("Geben Sie ");
    EXPECT_EQ(console_->output, "") << "text without a line end waits";
    WriteLine("ein");
    EndLine();
    WriteLine();
    // One entry stands for one flush. The text held back since WriteText leaves together with
    // "ein", so three line ends give three entries although four calls were made.
    EXPECT_EQ(console_->flushes, (std::vector<std::string>{"Geben Sie ein\r\n", "\r\n", "\r\n"}));
}

TEST_F(ConsoleIoTest, EveryStatusPieceIsFlushedOnItsOwn) {
    WriteStatusPiece("\r  100");
    WriteStatusPiece(" TTL: 3");
    // A status piece gets no CR LF, so the next one goes on in the same row; the leading \r of the
    // first takes the cursor back to the row's start.
    EXPECT_EQ(console_->flushes, (std::vector<std::string>{"\r  100", " TTL: 3"}));
}

TEST_F(ConsoleIoTest, ReadOneCharacterLeavesTheRestOfTheLine) {
    console_->input = "xyz\n";
    ReadOneCharacter();
    EXPECT_EQ(console_->input, "yz\n");
}

TEST_F(ConsoleIoTest, ReadWholeLineTakesAnyLengthAsTyped) {
    const std::string longLine(1 << 20, 'S');
    console_->input = "  blanks kept  \n" + longLine + "\n";
    EXPECT_EQ(ReadWholeLine(), "  blanks kept  ");
    EXPECT_EQ(ReadWholeLine(), longLine);
    // The end of input reads like an empty line; the returned text alone cannot tell the two
    // apart.
    EXPECT_EQ(ReadWholeLine(), "") << "end of input";
}

TEST_F(ConsoleIoTest, CardBannerIgnoresTheCardIdAndShowsTheSerialNumber) {
    library_->serialNumber = "QV2-777";
    WriteCardBanner(3);
    // The banner was asked for card 3 and still prints ID 0.
    EXPECT_EQ(console_->output, "Verwende Karte mit ID 0.\r\nSerial Number : QV2-777\r\n");
}

TEST_F(ConsoleIoTest, NullSerialNumberIsAnEmptyText) {
    library_->serialNumber = nullptr;
    WriteSerialNumberLine(0);
    EXPECT_EQ(console_->output, "Serial Number : \r\n");
}

TEST_F(ConsoleIoTest, EscNoticeAndFinishPrompts) {
    console_->input = "ab\ncd\n";
    WriteEscNotice();
    WriteFinishPromptAndReadCharacter();
    EXPECT_EQ(console_->output, "Sie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n");
    // The prompt's read takes only the "a"; the line read further down takes the remaining "b"
    // with its line end.
    EXPECT_EQ(console_->input, "b\ncd\n");
    WriteFinishPromptAndReadLine();
    EXPECT_EQ(console_->input, "cd\n");
}

}  // namespace
