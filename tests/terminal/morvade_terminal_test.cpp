// morvade on a real pseudo-terminal against the realistic simulated card.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "pty_session.h"

namespace {

TEST(MorvadeOnATerminal, StreamsLiveValuesUntilEscThenEndsOnEnter) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/morvade", {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}});
    ASSERT_TRUE(session.WaitFor("Serial Number : QV2-104233\r\n\r\n"));
    ASSERT_TRUE(session.WaitFor("\r  500 / 10000,  Volt: "));
    session.Type("\x1b");
    ASSERT_TRUE(
        session.WaitFor("            Sie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n"));
    ASSERT_TRUE(session.WaitForSettings(session.SettingsAtStart())) << "the Enter wait reads a line";
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));

    // The TTL word counts up ten times a second: a new word with every block.
    const std::string output = session.Output();
    const std::regex status("\r  ([1-9][0-9]*) / 10000,  Volt: (-?[0-9]+\\.[0-9]{2} ){2}, TTL: ([0-9]+) {12}");
    std::set<std::string> words;
    for (auto match = std::sregex_iterator(output.begin(), output.end(), status); match != std::sregex_iterator();
         ++match) {
        words.insert((*match)[3]);
    }
    EXPECT_GE(words.size(), 4u) << output;
}

}  // namespace
