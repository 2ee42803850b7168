// trambo on a real pseudo-terminal against the realistic simulated card.
#include <signal.h>

#include <gtest/gtest.h>

#include "pty_session.h"

namespace {

const std::map<std::string, std::string> kEnvironment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};

std::string Trambo() { return std::string(QUARN_PROGRAM_DIR) + "/trambo"; }

TEST(TramboOnATerminal, StreamsLiveValuesUntilEscThenEndsOnEnter) {
    PtySession session(Trambo(), kEnvironment);
    ASSERT_TRUE(session.WaitFor("Serial Number : QV2-104233\r\n"));
    ASSERT_TRUE(session.WaitFor("\r  100 CT:"));
    ASSERT_TRUE(session.WaitFor("\r  300 CT:")) << "the status line advances";
    EXPECT_FALSE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()))
        << "keys arrive without Enter and without echo while polling";

    const std::size_t beforeArrow = session.Output().size();
    session.Type("\x1b[A");  // an arrow key is not ESC
    ASSERT_TRUE(session.WaitFor("\r  800 CT:", beforeArrow));
    EXPECT_EQ(session.Output().find("Sie haben"), std::string::npos);

    session.Type("\x1b");
    ASSERT_TRUE(session.WaitFor(" TTL: "));
    ASSERT_TRUE(session.WaitFor("Sie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n"));
    EXPECT_TRUE(session.WaitForSettings(session.SettingsAtStart())) << "the Enter wait reads a line as the terminal was";
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

struct Interruption {
    const char* what;
    bool atFinishPrompt;  // false: while the program polls the keyboard
    const char* typed;    // typed to interrupt, or nothing
    int signalNumber;     // sent to interrupt, or 0
};

class TramboInterrupted : public testing::TestWithParam<Interruption> {};

TEST_P(TramboInterrupted, LeavesTheTerminalAsItFoundIt) {
    const Interruption& interruption = GetParam();
    PtySession session(Trambo(), kEnvironment);
    ASSERT_TRUE(session.WaitFor("\r  200 CT:"));
    if (interruption.atFinishPrompt) {
        session.Type("\x1b");
        ASSERT_TRUE(session.WaitFor("Fertig. (Bitte <Enter> druecken...)\r\n"));
    }
    if (interruption.signalNumber != 0) {
        session.Signal(interruption.signalNumber);
    } else {
        session.Type(interruption.typed);
    }
    const int end = session.WaitForEnd();
    const int expectedSignal = interruption.signalNumber != 0 ? interruption.signalNumber : SIGINT;
    EXPECT_EQ(end, -expectedSignal) << "ends as the signal ends it";
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TramboInterrupted,
    testing::Values(Interruption{"Ctrl-C while polling", false, "\x03", 0},
                    Interruption{"Ctrl-C at the finish prompt", true, "\x03", 0},
                    Interruption{"SIGTERM while polling", false, "", SIGTERM},
                    Interruption{"SIGHUP while polling", false, "", SIGHUP},
                    Interruption{"SIGTERM at the finish prompt", true, "", SIGTERM}),
    [](const testing::TestParamInfo<Interruption>& param) {
        std::string name = param.param.what;
        for (char& character : name) {
            if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
        }
        return name;
    });

}  // namespace
