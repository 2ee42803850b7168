// bradask on a real pseudo-terminal against the realistic simulated card.
#include <gtest/gtest.h>

#include <chrono>

#include "pty_session.h"

namespace {

// Follows one run through its phases in order: the wait for the trigger, the streaming, the stop
// by ESC and the final Enter. Each key is typed only after the output or terminal mode that shows
// the program is ready for it.
TEST(BradaskOnATerminal, WaitsForTheTriggerEventThenStreamsUntilEsc) {
    // The event comes a second after the start (three without this setting).
    const auto started = std::chrono::steady_clock::now();
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/bradask",
                       {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"QUARNSIM", "trigger after 1"}});
    ASSERT_TRUE(
        session.WaitFor("Serial Number : QV2-104233\r\n"
                        "Mesung gestartet. Warte auf externes Trggerereignis ( <ESC> =  Abbruch) ...\r\n\r\n"));
    ASSERT_TRUE(session.WaitFor("\r  8000/1000000     Spannungen: "));
    // The clock starts before the program does, so a slow start only lengthens the measured time
    // and cannot fail this lower bound.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
        << "no values before the trigger event";
    ASSERT_TRUE(session.WaitFor("\r  80000/1000000     Spannungen: ")) << "then a block every 40 ms";

    session.Type("\x1b");
    ASSERT_TRUE(session.WaitFor("    Sie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n"));
    // Enter must wait for the starting settings to return, or key polling could still take it
    // instead of the line read.
    ASSERT_TRUE(session.WaitForSettings(session.SettingsAtStart())) << "the Enter wait reads a line";
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

}  // namespace
