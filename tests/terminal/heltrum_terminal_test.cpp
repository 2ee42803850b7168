// heltrum on a real pseudo-terminal against the realistic simulated card.
#include <gtest/gtest.h>

#include <regex>

#include "pty_session.h"

namespace {

const std::map<std::string, std::string> kEnvironment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};

TEST(HeltrumOnATerminal, OpensTheCardTypedAndReadsUntilEsc) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/heltrum", kEnvironment);
    ASSERT_TRUE(session.WaitFor("Geben Sie die Seriennummer der gewuenschten Karte an: "));
    EXPECT_TRUE(session.WaitForSettings(session.SettingsAtStart())) << "the serial number is read as a line, with echo";

    session.Type("QV2-104287\r");
    ASSERT_TRUE(
        session.WaitFor("QV2-104287\r\n\r\nName : QV2 Multi-IO 8/2 (simuliert)\r\n\r\n"
                        "Lese 2500 Werte. (Druecken Sie <ESC> zum Abbrechen.)\r\n\r\n"));
    ASSERT_TRUE(session.WaitFor("\r  200/2500     Spannung: "));
    // Input 0 of the realistic card: a sine of 2.5 V.
    const std::regex status("\r  [0-9]+/2500     Spannung: -?[0-2](\\.[0-9]+)?(E-[0-9]+)? Volt");
    EXPECT_TRUE(std::regex_search(session.Output(), status));

    session.Type("\x1b");
    ASSERT_TRUE(session.WaitFor(" VoltSie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n"));
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_EQ(session.Output().find("2500/2500"), std::string::npos) << "ESC came before the last reading";
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

}  // namespace
