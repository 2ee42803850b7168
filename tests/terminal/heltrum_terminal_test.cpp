// heltrum on a real pseudo-terminal against the realistic simulated card.
#include <termios.h>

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

// Started on a terminal whose echo is off (a script's stty -echo before
// it), heltrum still shows what the user types into its lines: the serial
// number and the line of the finish, which ends only with its Enter. The
// echo is off again at its end.
TEST(HeltrumOnATerminal, ShowsTheLinesTypedThoughTheEchoWasOffBeforeItStarted) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/heltrum", kEnvironment, false, 24,
                       [](struct termios& settings) { settings.c_lflag &= static_cast<tcflag_t>(~ECHO); });
    ASSERT_EQ(session.SettingsAtStart().c_lflag & ECHO, 0u);
    // What is typed before a line read begins stays unechoed, as on the
    // console: each line is typed once the read has begun.
    struct termios lineRead = session.SettingsAtStart();
    lineRead.c_lflag |= ECHO;
    ASSERT_TRUE(session.WaitFor("Geben Sie die Seriennummer der gewuenschten Karte an: "));
    ASSERT_TRUE(session.WaitForSettings(lineRead)) << "the serial number is read with echo";
    session.Type("QV2-104287\r");
    ASSERT_TRUE(session.WaitFor("an: QV2-104287\r\n\r\nName : QV2 Multi-IO 8/2 (simuliert)\r\n")) << session.Output();

    session.Type("\x1b");
    const std::string finish = "Fertig. (Bitte <Enter> druecken...)\r\n";
    ASSERT_TRUE(session.WaitFor(finish));
    ASSERT_TRUE(session.WaitForSettings(lineRead)) << "the finish is read with echo";
    session.Type("ok");
    ASSERT_TRUE(session.WaitFor(finish + "ok")) << "the line is shown as it is typed";
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_EQ(session.Output().substr(session.Output().find(finish)), finish + "ok\r\n");
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart())) << "the echo off again";
}

}  // namespace
