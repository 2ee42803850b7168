// fennoc typed at on a terminal: a digit and a letter set a mode and clear
// the screen through the console, ESC ends the dialogue.
#include <gtest/gtest.h>

#include "tmux_session.h"

namespace {

const char kChannelPrompt[] = " Waehlen Sie einen AD Kanal mit den Tasten 0-9";

TEST(FennocKeys, DigitAndLetterSetAModeAndClearTheScreenEscEnds) {
    TmuxSession session("fennoc", "");
    ASSERT_TRUE(session.WaitForText("Serial Number : QV2-104233\n\n\n" + std::string(kChannelPrompt) +
                                    "\n (<Ecs> zum beenden).\n"))
        << session.Screen();

    session.SendKeys("7");
    ASSERT_TRUE(session.WaitForText("<v>  DC, Massebezogen, IEPE on\n")) << session.Screen();

    // The first 24 rows blanked, the cursor in the top-left corner, then four
    // line ends before the prompt. A second C at that prompt is no digit.
    ASSERT_TRUE(session.SendKeysUntil("C", [](const std::string& screen) {
        return screen.rfind(std::string("\n\n\n\n") + kChannelPrompt + "\n (<Ecs> zum beenden).\n", 0) == 0;
    })) << session.Screen();
    const std::vector<std::string> rows = session.ScreenRows();
    ASSERT_GE(rows.size(), 24u);
    for (std::size_t row = 6; row < 24; ++row) EXPECT_EQ(rows[row], "") << "row " << row << " is blank";

    // A second ESC at the finish prompt would not end the program before Enter.
    ASSERT_TRUE(session.SendKeysUntil("Escape", [](const std::string& screen) {
        return screen.find("\n\n\nFertig. (Bitte <Enter> druecken...)\n") != std::string::npos;
    })) << session.Screen();
    EXPECT_EQ(session.Screen().find("Fehlernummer"), std::string::npos);
    session.SendKeys("Enter");
    EXPECT_EQ(session.WaitForEnd(), 0);
}

}  // namespace
