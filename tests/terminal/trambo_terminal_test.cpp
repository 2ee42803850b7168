// trambo on a real pseudo-terminal against the realistic simulated card.
#include <gtest/gtest.h>

#include "pty_session.h"

namespace {

const std::map<std::string, std::string> kEnvironment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};

std::string Trambo() { return std::string(QUARN_PROGRAM_DIR) + "/trambo"; }

TEST(TramboOnATerminal, StreamsLiveValuesUntilEscThenEndsOnEnter) {
    PtySession session(Trambo(), kEnvironment);
    ASSERT_TRUE(session.WaitFor("Serial Number : QV2-104233\r\n"));
    ASSERT_TRUE(session.WaitFor("\r  100 CT:"));
    ASSERT_TRUE(session.WaitFor("\r  300 CT:")) << "the status line advances";
    // Looked at once and not waited for: the status lines seen above come from the polling loop,
    // so its settings must already be in force.
    EXPECT_FALSE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()))
        << "keys arrive without Enter and without echo while polling";

    // An arrow key's three bytes begin with the ESC byte itself. The search for 800 starts at this
    // position, so the count has to go on after the key; a program that took the first byte for
    // ESC would stop short of it.
    const std::size_t beforeArrow = session.Output().size();
    session.Type("\x1b[A");  // an arrow key is not ESC
    ASSERT_TRUE(session.WaitFor("\r  800 CT:", beforeArrow));
    EXPECT_EQ(session.Output().find("Sie haben"), std::string::npos);

    session.Type("\x1b");
    ASSERT_TRUE(session.WaitFor(" TTL: "));
    ASSERT_TRUE(session.WaitFor("Sie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n"));
    EXPECT_TRUE(session.WaitForSettings(session.SettingsAtStart()))
        << "the Enter wait reads a line as the terminal was";
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

}  // namespace
