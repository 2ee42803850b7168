// gorvish on a real pseudo-terminal against the realistic simulated card.
#include <gtest/gtest.h>

#include "pty_session.h"

namespace {

std::string Gorvish() { return std::string(QUARN_PROGRAM_DIR) + "/gorvish"; }

TEST(GorvishOnATerminal, TogglesThePinOfTheLastDigitUntilEsc) {
    PtySession session(Gorvish(), {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}});
    // The program writes the byte 228 of the Windows Latin-1 code page; a
    // UTF-8 terminal shows it as the a-umlaut it stands for.
    ASSERT_TRUE(
        session.WaitFor(" Dies funktioniert nur, wenn die Karte das Umschalten der Richtung zul\xc3\xa4sst.\r\n"
                        " (<Ecs> zum beenden).\r\n"));

    session.Type("3");
    ASSERT_TRUE(session.WaitFor("\r Kanal: 3  Zustand: High\r Kanal: 3  Zustand: Low \r Kanal: 3  Zustand: High"))
        << "the pin goes on toggling while 3 is the last key";
    session.Type("5");
    ASSERT_TRUE(session.WaitFor("\r Kanal: 5  Zustand: High\r Kanal: 5  Zustand: Low "));

    session.Type("\x1b");
    EXPECT_EQ(session.WaitForEnd(), 0);
    const std::string output = session.Output();
    const std::string lastLine = output.substr(output.rfind('\r'));
    EXPECT_TRUE(lastLine == "\r Kanal: 5  Zustand: High" || lastLine == "\r Kanal: 5  Zustand: Low ")
        << "ends at once behind the last status line, no line end: " << lastLine;
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

TEST(GorvishOnATerminal, EightBitTerminalGetsTheByteItself) {
    PtySession session(Gorvish(), {{"LC_ALL", "C"}, {"TERM", "xterm"}});
    ASSERT_TRUE(session.WaitFor("Richtung zul\xe4sst.\r\n (<Ecs> zum beenden).\r\n"));
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForEnd(), 0);
}

}  // namespace
