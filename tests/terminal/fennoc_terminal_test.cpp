// fennoc on a real pseudo-terminal against the realistic simulated card.
#include <gtest/gtest.h>

#include "pty_session.h"

namespace {

const std::map<std::string, std::string> kEnvironment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};

TEST(FennocOnATerminal, SetsAModeClearsTheScreenAndEndsOnEscAndEnter) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/fennoc", kEnvironment);
    ASSERT_TRUE(
        session.WaitFor("Serial Number : QV2-104233\r\n\r\n\r\n"
                        " Waehlen Sie einen AD Kanal mit den Tasten 0-9 \r\n (<Ecs> zum beenden).\r\n"));

    session.Type("7");
    ASSERT_TRUE(session.WaitFor("<v>  DC, Massebezogen, IEPE on\r\n\r\n"));
    EXPECT_FALSE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()))
        << "keys arrive without Enter and without echo while the program waits for them";

    const std::size_t beforeMode = session.Output().size();
    session.Type("C");
    // The screen is blanked from the top-left corner and the cursor put there.
    ASSERT_TRUE(session.WaitFor("\x1b[1;1H\x1b[80X", beforeMode));
    ASSERT_TRUE(
        session.WaitFor("\x1b"
                        "8\x1b[1;1H\r\n\r\n\r\n\r\n Waehlen Sie einen AD Kanal mit den Tasten 0-9 \r\n"
                        " (<Ecs> zum beenden).\r\n\r\n",
                        beforeMode));
    EXPECT_EQ(session.Output().find("Fehlernummer"), std::string::npos);

    session.Type("\x1b");
    ASSERT_TRUE(session.WaitFor("\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n", beforeMode));
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

TEST(FennocOnATerminal, ClearingBlanksTheTop24RowsOf80WhateverTheTerminalsHeight) {
    // 1920 cells from the top-left corner, row after row of 80: rows 1 to 24,
    // each blanked in place, with the cursor kept and then put home; rows 25
    // to 30 of this taller terminal stay as they are.
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/fennoc", kEnvironment, false, 30);
    ASSERT_TRUE(session.WaitFor(" (<Ecs> zum beenden).\r\n"));
    session.Type("7");
    ASSERT_TRUE(session.WaitFor("<v>  DC, Massebezogen, IEPE on\r\n\r\n"));
    const std::size_t beforeClearing = session.Output().size();
    session.Type("c");
    std::string drawing =
        "\x1b"
        "7";
    for (int row = 1; row <= 24; ++row) drawing += "\x1b[" + std::to_string(row) + ";1H\x1b[80X";
    drawing +=
        "\x1b"
        "8\x1b[1;1H\r\n\r\n\r\n\r\n Waehlen Sie einen AD Kanal";
    ASSERT_TRUE(session.WaitFor(" Waehlen Sie einen AD Kanal", beforeClearing));
    EXPECT_EQ(session.Output().substr(beforeClearing, drawing.size()), drawing);
    session.Type("\x1b");
    ASSERT_TRUE(session.WaitFor("Fertig. (Bitte <Enter> druecken...)\r\n", beforeClearing));
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_EQ(session.Output().find("\x1b[25;"), std::string::npos) << "nothing below row 24 is touched";
}

}  // namespace
