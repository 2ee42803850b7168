// gorvish typed at on a terminal: a digit keeps toggling its pin, another
// digit takes over, ESC ends the program at once.
#include <gtest/gtest.h>

#include "tmux_session.h"

namespace {

TEST(GorvishKeys, DigitsToggleTheirPinEscEndsAtOnce) {
    TmuxSession session("gorvish", "");
    ASSERT_TRUE(session.WaitForText(" (<Ecs> zum beenden).\n")) << session.Screen();

    session.SendKeys("3");
    ASSERT_TRUE(session.WaitForText(" Kanal: 3  Zustand: High")) << session.Screen();
    ASSERT_TRUE(session.WaitForText(" Kanal: 3  Zustand: Low")) << "the pin keeps toggling\n" << session.Screen();

    session.SendKeys("5");
    ASSERT_TRUE(session.WaitForText(" Kanal: 5  Zustand: ")) << session.Screen();

    session.SendKeys("Escape");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_EQ(session.Screen().find("Fertig."), std::string::npos) << "no finish prompt";
}

}  // namespace
