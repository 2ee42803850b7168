// Nothing typed outside a line read is echoed, as on the console: not before
// the first poll, and not between the end of a line read and the next poll.
// The program is held at its next write by stopped output (Ctrl-S), so the
// key is typed in that gap however fast the program is.
#include <gtest/gtest.h>

#include "pty_session.h"

namespace {

const std::map<std::string, std::string> kEnvironment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
constexpr int kModeWaitMilliseconds = 5000;

// Key polling mode: no line editing, no echo, reads that return at once.
struct termios PollingSettings(const struct termios& found) {
    struct termios settings = found;
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return settings;
}

TEST(NoEchoOutsideALineRead, AKeyTypedBeforeTheFirstPoll) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/trambo", kEnvironment, true);
    // trambo waits at the banner, its first write, and has not polled yet.
    ASSERT_TRUE(session.WaitForSettings(PollingSettings(session.SettingsAtStart()), kModeWaitMilliseconds))
        << "still echoing before the first poll";
    session.Type("#");
    session.ResumeOutput();
    ASSERT_TRUE(session.WaitFor("\r  200 CT:"));
    session.Type("\x1b");
    ASSERT_TRUE(session.WaitFor("Fertig. (Bitte <Enter> druecken...)\r\n"));
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_EQ(session.Output().find('#'), std::string::npos) << "the key was echoed";
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

TEST(NoEchoOutsideALineRead, EscTypedRightAfterTheLineReadEnded) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/heltrum", kEnvironment);
    ASSERT_TRUE(session.WaitFor("Geben Sie die Seriennummer der gewuenschten Karte an: "));
    ASSERT_TRUE(session.WaitForSettings(session.SettingsAtStart()));
    session.StopOutput();
    session.Type("QV2-104287\r");
    // heltrum has the line and waits at its next write, before its first poll.
    ASSERT_TRUE(session.WaitForSettings(PollingSettings(session.SettingsAtStart()), kModeWaitMilliseconds))
        << "still echoing after the line read";
    session.Type("\x1b");
    session.ResumeOutput();
    ASSERT_TRUE(session.WaitFor("Sie haben <ESC> gedrueckt.\r\n"));
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_EQ(session.Output().find("^["), std::string::npos) << "ESC was echoed";
    EXPECT_EQ(session.Output().find('\x1b'), std::string::npos) << "ESC was echoed";
    EXPECT_NE(session.Output().find("QV2-104287\r\n"), std::string::npos) << "the line read echoes";
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

}  // namespace
