/*
 * Runs ShowDeviceError and its variant without a prompt against a scripted library and scripted
 * input, then compares the console's bytes, the input left over and what the library was handed.
 * Both fakes start afresh before each test, so a test sets only what differs from their defaults.
 * The recorded exit status is not part of them and carries over from one test to the next.
 */
#include "device_error.h"

#include <gtest/gtest.h>

#include "fake_console.h"
#include "fake_device_library.h"
#include "run_outcome.h"

namespace {

class ShowDeviceErrorTest : public testing::Test {
protected:
    void SetUp() override {
        console_ = &fake_console::Reset();
        library_ = &fake_library::Reset();
    }
    fake_console::State* console_ = nullptr;
    fake_library::State* library_ = nullptr;
};

TEST_F(ShowDeviceErrorTest, ErrorNumberZeroWritesNothingAndReadsNothing) {
    // A failure once recorded stays for the rest of the process: only a
    // process without one can show that error 0 records none.
    if (RunExitStatus() != 0) GTEST_SKIP() << "a failure was recorded earlier in this process; run this test alone";
    // Both functions take the same two arguments, so one loop holds them to the same rule: error 0
    // must not even ask the library for a description.
    for (const auto show : {ShowDeviceError, ShowDeviceErrorWithoutPrompt}) {
        console_->input = "typed\n";
        show(0, 0);
        EXPECT_EQ(console_->output, "");
        EXPECT_EQ(console_->input, "typed\n");
        EXPECT_EQ(library_->descriptionCalls, 0);
        EXPECT_EQ(RunExitStatus(), 0) << "no failure to report";
    }
}

TEST_F(ShowDeviceErrorTest, ReportsNumberAndDescriptionThenWaitsForOneLine) {
    // The NUL is appended as a character because a literal would end at it. The fake copies all
    // the bytes, tail included, so the output shows that the text stops at the first NUL.
    library_->description = std::string("ABCDEFGHIJKLMNOPQRST") + '\0' + "after the NUL";
    console_->input = "dropped text\nnext line\n";
    ShowDeviceError(7, -3);

    EXPECT_EQ(console_->output,
              "Fehlernummer:  -3\r\n"
              "Beschreibung: ABCDEFGHIJKLMNOPQRST\r\n"
              "(Bitte <Enter> druecken...)\r\n");
    EXPECT_EQ(console_->input, "next line\n") << "exactly one line is taken";
    EXPECT_EQ(library_->cardId, 7);
    EXPECT_EQ(library_->errorCode, -3);
    EXPECT_EQ(RunExitStatus(), 1);
}

TEST_F(ShowDeviceErrorTest, GivesTheLibraryBlanksClosedByANul) {
    ShowDeviceError(0, 5);
    // 179 blanks and the NUL make 180 bytes, the whole buffer as the fake recorded it before
    // writing its own text.
    EXPECT_EQ(library_->bufferOnEntry, std::string(179, ' ') + '\0');
}

TEST_F(ShowDeviceErrorTest, DescriptionWithoutNulInTheFirst179BytesIsEmpty) {
    // The 179 bytes cover every blank but leave the NUL in the last byte. Text that reaches that
    // far counts as unterminated and is dropped whole, not cut.
    library_->description = std::string(179, 'X');
    ShowDeviceError(0, 12);
    EXPECT_EQ(console_->output,
              "Fehlernummer:  12\r\n"
              "Beschreibung: \r\n"
              "(Bitte <Enter> druecken...)\r\n");
}

TEST_F(ShowDeviceErrorTest, LibraryThatWritesNothingGivesAnEmptyDescription) {
    // The buffer keeps its 179 blanks, which must not appear as a description.
    library_->writesDescription = false;
    ShowDeviceError(0, 2147483647);
    EXPECT_EQ(console_->output,
              "Fehlernummer:  2147483647\r\n"
              "Beschreibung: \r\n"
              "(Bitte <Enter> druecken...)\r\n");
}

TEST_F(ShowDeviceErrorTest, DescriptionOf178CharactersIsWhole) {
    // 178 characters and their NUL fill exactly 179 bytes: the longest description that is still
    // shown.
    library_->description = std::string(178, 'd') + '\0';
    // The smallest int is written as a difference because 2147483648 does not fit an int before
    // the minus is applied.
    ShowDeviceError(0, -2147483647 - 1);
    EXPECT_EQ(console_->output, "Fehlernummer:  -2147483648\r\nBeschreibung: " + std::string(178, 'd') +
                                    "\r\n(Bitte <Enter> druecken...)\r\n");
}

TEST_F(ShowDeviceErrorTest, EndOfInputEndsTheWaitAtOnce) {
    console_->input = "";
    library_->description = std::string("Keine Karte") + '\0';
    ShowDeviceError(-1, -1);
    EXPECT_EQ(console_->output, "Fehlernummer:  -1\r\nBeschreibung: Keine Karte\r\n(Bitte <Enter> druecken...)\r\n");
}

TEST_F(ShowDeviceErrorTest, VariantWithoutPromptWaitsUnannounced) {
    library_->description = std::string("kaputt") + '\0';
    // The empty first line is the one that the wait consumes.
    console_->input = "\nleft\n";
    ShowDeviceErrorWithoutPrompt(0, 4);
    EXPECT_EQ(console_->output, "Fehlernummer:  4\r\nBeschreibung: kaputt\r\n");
    EXPECT_EQ(console_->input, "left\n");
}

}  // namespace
