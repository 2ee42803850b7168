// pazzino on a real pseudo-terminal against the realistic simulated card.
#include <gtest/gtest.h>

#include "pty_session.h"

namespace {

const std::map<std::string, std::string> kEnvironment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};

TEST(PazzinoOnATerminal, WritesValuesUntilEscAfterAPairThenEndsOnEnter) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/pazzino", kEnvironment);
    ASSERT_TRUE(
        session.WaitFor("\r\nSerial Number : QV2-104233\r\n\r\n"
                        "Schreibe 100 Werte. (Druecken Sie <ESC> zum Abbrechen.)\r\n\r\n"
                        "\r  1/100     Spannung: 2.5 Volt"));
    session.Type("\x1b");
    const std::string notice = "Sie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n";
    // The notice must follow a -2.5 directly. ESC is typed once 1/100 has shown 2.5, the first
    // value of a pair, and the second is still written before the program stops. However many
    // pairs pass before the key is seen, a notice right after 2.5 fails here.
    ASSERT_TRUE(session.WaitFor("     Spannung: -2.5 Volt" + notice)) << "ESC counts only before a pair";
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

}  // namespace
