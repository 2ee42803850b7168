// The card pulled out with quarnsim unplug while a program is in its loop:
// every program ends on its failure path, with the report of the card-removed
// error, the prompts its console routines give, exit status 1, and the
// terminal as it was found.
#include <signal.h>

#include <gtest/gtest.h>

#include "panel_support.h"
#include "pty_session.h"

namespace {

struct UnplugCase {
    const char* program;
    const char* typedFirst;  // what the program needs to reach its loop
    const char* inTheLoop;   // text that shows it is there
    // What the program writes from the report on, Enter answered at every
    // wait: a streaming program's loop ends, and its StopMeasure fails too,
    // which ends it without the finish prompt.
    const char* ending;
};

// In the endings: R the report of the card-removed error, P the prompt of a
// report, E the line end that the terminal echoes for the Enter typed.
const UnplugCase kCases[] = {
    {"trambo", "", " CT:", "RPERPE"},
    {"quenzil", "", " CT:", "RPERPE"},
    {"morvade", "", "Volt: ", "RPERPE"},
    {"bradask", "", "Serial Number : ", "RPERPE"},
    {"spelrin", "", "Voltage: ", "RPERPE"},
    {"gorvish", "3", "Zustand: ", "RPE"},
    {"heltrum", "QV2-104233\r", "Spannung: ", "RPE"},
    {"pazzino", "", "Spannung: ", "RE"},  // pazzino's report has no prompt
};

std::string Expanded(const std::string& ending) {
    std::string text;
    for (const char part : ending) {
        text += part == 'R'   ? "Fehlernummer:  21\r\nBeschreibung: Die Karte ist nicht eingesteckt.\r\n"
                : part == 'P' ? "(Bitte <Enter> druecken...)\r\n"
                              : "\r\n";
    }
    return text;
}

class UnplugDuringTheLoop : public ::testing::TestWithParam<UnplugCase> {};

TEST_P(UnplugDuringTheLoop, EndsOnTheFailurePathWithTheTerminalRestored) {
    const UnplugCase& run = GetParam();
    TestSharedCard card;
    std::string error;
    const std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
    ASSERT_NE(control, nullptr) << error;
    // bradask waits for a trigger that never comes: it stays in its loop.
    const std::string settings = card.SettingsLine() + (std::string(run.program) == "bradask" ? ";trigger manual" : "");
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/" + run.program,
                       {{"LC_ALL", "C"}, {"TERM", "xterm"}, {"QUARNSIM", settings}});
    if (*run.typedFirst != '\0') {
        ASSERT_TRUE(session.WaitFor(std::string(run.program) == "heltrum" ? "Karte an: " : "(<Ecs> zum beenden).\r\n"));
        session.Type(run.typedFirst);
    }
    ASSERT_TRUE(session.WaitFor(run.inTheLoop)) << session.Output();
    if (std::string(run.program) == "bradask") {
        ASSERT_TRUE(Eventually([&] { return control->Status().cards.at(0).measurement.waitingForTrigger; }));
    }
    // heltrum's 2500 readings take 2.5 s: held still while the card goes, so
    // that it is surely in its loop when it next reads.
    session.Signal(SIGSTOP);
    const std::size_t before = session.Output().size();
    const ProgramResult unplug = Quarnsim(card, {"unplug", "0"});
    ASSERT_EQ(unplug.exitStatus, 0) << unplug.errors;
    session.Signal(SIGCONT);

    ASSERT_TRUE(session.WaitFor(Expanded("R"), before)) << session.Output();
    EXPECT_EQ(session.Output().find("Fertig."), std::string::npos) << "the program was still in its loop";
    // Enter at every wait, as the user answers them, until the program ends.
    int status = -1000;
    for (int enter = 0; enter < 4 && status == -1000; ++enter) {
        if (!session.WaitForSettings(session.SettingsAtStart(), 5000)) break;
        session.Type("\r");
        status = session.WaitForEnd(2000);
    }
    if (status == -1000) status = session.WaitForEnd();
    EXPECT_EQ(status, 1) << session.Output();
    const std::string output = session.Output();
    const std::size_t report = output.find("Fehlernummer:  21");
    ASSERT_NE(report, std::string::npos);
    // bradask wrote no status line before its trigger, spelrin writes whole lines.
    if (std::string(run.program) != "bradask" && std::string(run.program) != "spelrin") {
        EXPECT_NE(output[report - 1], '\n') << "behind the last status line, which has no line end";
    }
    EXPECT_EQ(output.substr(report), Expanded(run.ending));
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));
}

INSTANTIATE_TEST_SUITE_P(EveryProgramInItsLoop, UnplugDuringTheLoop, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UnplugCase>& test) { return test.param.program; });

}  // namespace
