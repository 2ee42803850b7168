// Every way out leaves the terminal as the program found it: while a program
// polls the keyboard and while it waits for a line, after Ctrl-C, SIGTERM,
// SIGHUP and the end of input (Ctrl-D).
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>

#include "pty_session.h"

namespace {

const std::map<std::string, std::string> kEnvironment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};

// A state in which a program is interrupted. program and name also go into the test's name and its
// failure messages, so the two together must differ from those of the other phases.
struct Phase {
    const char* program;
    const char* name;
    std::function<bool(PtySession&)> reach;  // brings the program to the phase
};

// The tests for the end of input pick kPhases[1] and kPhases[2] by position, so a new phase
// belongs at the end.
const Phase kPhases[] = {
    {"trambo", "polling", [](PtySession& s) { return s.WaitFor("\r  200 CT:"); }},
    {"trambo", "at the finish prompt",
     [](PtySession& s) {
         if (!s.WaitFor("\r  100 CT:")) return false;
         s.Type("\x1b");
         return s.WaitFor("Fertig. (Bitte <Enter> druecken...)\r\n") && s.WaitForSettings(s.SettingsAtStart());
     }},
    {"heltrum", "at the serial number prompt",
     [](PtySession& s) {
         // Typed before the line read starts, Ctrl-D would be a key, not the end of input.
         return s.WaitFor("Geben Sie die Seriennummer der gewuenschten Karte an: ") &&
                s.WaitForSettings(s.SettingsAtStart());
     }},
    {"heltrum", "polling",
     [](PtySession& s) {
         s.Type("QV2-104233\r");
         return s.WaitFor("\r  100/2500     Spannung: ");
     }},
    {"gorvish", "polling",
     [](PtySession& s) {
         s.Type("3");
         return s.WaitFor(" Kanal: 3  Zustand: ");
     }},
};

// signalNumber decides which way is taken: 0 types the bytes at the terminal, any other value is
// sent with kill and leaves typed unused.
struct Interruption {
    const char* name;
    const char* typed;  // typed, or sent:
    int signalNumber;
};

const Interruption kInterruptions[] = {
    {"Ctrl-C", "\x03", 0},
    {"SIGTERM", "", SIGTERM},
    {"SIGHUP", "", SIGHUP},
};

// The parameter is a pair of indexes, first into kPhases, then into kInterruptions: (0, 1) is
// trambo while polling, ended by SIGTERM.
class TerminalRestore : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(TerminalRestore, AfterASignal) {
    const Phase& phase = kPhases[std::get<0>(GetParam())];
    const Interruption& interruption = kInterruptions[std::get<1>(GetParam())];
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/" + phase.program, kEnvironment);
    ASSERT_TRUE(phase.reach(session)) << phase.program << " " << phase.name;
    if (interruption.signalNumber != 0) {
        session.Signal(interruption.signalNumber);
    } else {
        session.Type(interruption.typed);
    }
    // A typed Ctrl-C has signalNumber 0 and reaches the program as the terminal's SIGINT, so -2 is
    // expected; SIGTERM gives -15. A program that caught the signal and then exited normally would
    // fail here, even with the terminal restored.
    EXPECT_EQ(session.WaitForEnd(), -(interruption.signalNumber != 0 ? interruption.signalNumber : SIGINT));
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()))
        << phase.program << " " << phase.name << ", " << interruption.name;
}

// The ranges follow the array sizes, so a new entry is run without a change here: 5 phases and 3
// interruptions give 15 tests.
INSTANTIATE_TEST_SUITE_P(PhasesAndSignals, TerminalRestore,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kPhases))),
                                          testing::Range(0, static_cast<int>(std::size(kInterruptions)))),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& param) {
                             std::string name = std::string(kPhases[std::get<0>(param.param)].program) + "_" +
                                                kPhases[std::get<0>(param.param)].name + "_" +
                                                kInterruptions[std::get<1>(param.param)].name;
                             // GoogleTest takes only letters, digits and underscores in a name:
                             // "trambo_at the finish prompt_Ctrl-C" becomes
                             // "trambo_at_the_finish_prompt_Ctrl_C".
                             for (char& character : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
                             }
                             return name;
                         });

TEST(TerminalRestoreAtEndOfInput, FinishPromptEndsTheProgram) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/trambo", kEnvironment);
    // This phase waits for the start settings as well, because the terminal makes an end of input
    // of \x04 only while it reads lines.
    ASSERT_TRUE(kPhases[1].reach(session));
    session.Type("\x04");  // Ctrl-D: the end of input
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

TEST(TerminalRestoreAtEndOfInput, SerialNumberPromptReportsTheLibrarysErrorAndEnds) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/heltrum", kEnvironment);
    ASSERT_TRUE(kPhases[2].reach(session));
    session.Type("\x04");
    ASSERT_TRUE(session.WaitFor("Fehlernummer:  13\r\n"));
    // Nothing is typed after the \x04, so a wait that still needed Enter would run out of time and
    // give -1000.
    EXPECT_EQ(session.WaitForEnd(), 1) << "the report's wait for Enter ends at once at the end of input";
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

}  // namespace
