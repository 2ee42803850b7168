// trambo typed at on a terminal: the console delivers real key events.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tmux_session.h"

namespace {

// No analog block is ever ready, so only ESC ends the acquisition; the
// counter total, which grows with the card's clock, shows that the loop runs.
const char kNoAnalogValues[] = "ready AD 0";

// The counter total of the status line on the screen; -1 before the first one.
long CounterTotal(const std::string& screen) {
    const std::size_t status = screen.find("  0 CT:");
    if (status == std::string::npos) return -1;
    return std::strtol(screen.c_str() + status + 7, nullptr, 10);
}

bool LoopRunsOn(TmuxSession& session) {
    const long before = CounterTotal(session.Screen());
    return session.WaitForScreen([&](const std::string& screen) { return CounterTotal(screen) >= before + 300; });
}

TEST(TramboKeys, ArrowAndDigitAreIgnoredEscEndsTheAcquisitionEnterTheProgram) {
    TmuxSession session("trambo", kNoAnalogValues, 132);  // the status line and the notice on one row
    ASSERT_TRUE(session.WaitForText("Verwende Karte mit ID 0.\nSerial Number : QV2-104233\n\n")) << session.Screen();
    ASSERT_TRUE(session.WaitForScreen([](const std::string& screen) { return CounterTotal(screen) >= 300; }))
        << session.Screen();

    session.SendKeys("Up");
    ASSERT_TRUE(LoopRunsOn(session)) << "an arrow key is not ESC\n" << session.Screen();
    session.SendKeys("5");
    ASSERT_TRUE(LoopRunsOn(session)) << "a digit changes nothing\n" << session.Screen();
    EXPECT_EQ(session.Screen().find("Sie haben"), std::string::npos);

    session.SendKeys("Escape");
    ASSERT_TRUE(session.WaitForText("Sie haben <ESC> gedrueckt.\n\n\nFertig. (Bitte <Enter> druecken...)\n"))
        << session.Screen();
    const std::string screen = session.Screen();
    const std::size_t statusLine = screen.find("  0 CT:");
    ASSERT_NE(statusLine, std::string::npos);
    EXPECT_LT(statusLine, screen.find("TTL: ")) << "the notice stands behind the status line";
    EXPECT_LT(screen.find("TTL: "), screen.find("Sie haben")) << "on the same line";
    EXPECT_EQ(screen.find('\n', statusLine), screen.find("Sie haben <ESC> gedrueckt.\n") + 26);

    session.SendKeys("Enter");
    EXPECT_EQ(session.WaitForEnd(), 0);
}

}  // namespace
