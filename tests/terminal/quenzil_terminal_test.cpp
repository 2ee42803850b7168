// quenzil on a real pseudo-terminal against the realistic simulated card.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "pty_session.h"

namespace {

TEST(QuenzilOnATerminal, StreamsLiveValuesUntilEscThenEndsOnEnter) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/quenzil", {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}});
    ASSERT_TRUE(session.WaitFor("Serial Number : QV2-104233\r\n\r\n"));
    ASSERT_TRUE(session.WaitFor("\r  500 CT:500 von 10000,  Volt: "));
    session.Type("\x1b");
    ASSERT_TRUE(
        session.WaitFor("            Sie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n"));
    ASSERT_TRUE(session.WaitForSettings(session.SettingsAtStart())) << "the Enter wait reads a line";
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));

    // Input 0's 48.8 Hz sine seen once a block moves from block to block;
    // counter 0 sees its 1234 Hz.
    const std::string output = session.Output();
    const std::regex status(
        "\r  [1-9][0-9]* CT:[0-9]+ von 10000,  Volt: (-?[0-9]+\\.[0-9]{2}) -?[0-9]+\\.[0-9]{2} , "
        "CT:(123[345]) {13}");
    std::set<std::string> inputZero;
    int lines = 0;
    for (auto match = std::sregex_iterator(output.begin(), output.end(), status); match != std::sregex_iterator();
         ++match, ++lines) {
        inputZero.insert((*match)[1]);
    }
    EXPECT_GE(lines, 5);
    EXPECT_GE(inputZero.size(), 3u) << output;
}

}  // namespace
