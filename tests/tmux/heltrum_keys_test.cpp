// heltrum typed at on a terminal: the serial number is a line typed with
// echo, the readings run to their end, Enter ends the program.
#include <gtest/gtest.h>

#include "tmux_session.h"

namespace {

TEST(HeltrumKeys, TypedSerialNumberOpensThatCardEnterEnds) {
    TmuxSession session("heltrum", "");
    ASSERT_TRUE(session.WaitForText("Geben Sie die Seriennummer der gewuenschten Karte an:")) << session.Screen();
    ASSERT_TRUE(session.WaitForLineRead()) << "a key typed before the line read is not echoed";

    session.SendKeys("QV2-104287");
    session.SendKeys("Enter");
    ASSERT_TRUE(
        session.WaitForText("Geben Sie die Seriennummer der gewuenschten Karte an: QV2-104287\n\n"
                            "Name : QV2 Multi-IO 8/2 (simuliert)\n\n"
                            "Lese 2500 Werte. (Druecken Sie <ESC> zum Abbrechen.)\n\n"))
        << "the line typed shows as typed\n"
        << session.Screen();
    // A shorter status line leaves the tail of a longer one standing: Volttt.
    ASSERT_TRUE(session.WaitForScreen([](const std::string& screen) {
        const std::size_t last = screen.find("  2500/2500     Spannung: ");
        return last != std::string::npos && screen.find(" Volt", last) < screen.find('\n', last) &&
               screen.find("\n\nFertig. (Bitte <Enter> druecken...)\n", last) == screen.find('\n', last);
    })) << session.Screen();

    session.SendKeys("Enter");
    EXPECT_EQ(session.WaitForEnd(), 0);
}

}  // namespace
