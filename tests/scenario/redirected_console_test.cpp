// The real programs with standard input and output redirected, not a console:
// no key is ever reported, clearing the screen writes nothing, and the bytes
// written are exactly the program's, the same as the scripted programs write.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

struct Redirected {
    const char* program;
    const char* settings;
};

class RedirectedConsole : public testing::TestWithParam<Redirected> {};

TEST_P(RedirectedConsole, WritesTheProgramsBytesOnlyAndTakesNoKey) {
    ProgramRun run;
    run.program = GetParam().program;
    run.settings = ScriptedCard(GetParam().settings);
    run.input = "\n";
    const ProgramResult scripted = RunProgram(run);
    run.scripted = false;
    const ProgramResult real = RunProgram(run);

    EXPECT_EQ(real.exitStatus, 0);
    EXPECT_EQ(real.output, scripted.output);
    EXPECT_EQ(real.output.find('\x1b'), std::string::npos) << "no escape sequence: nothing cleared, nothing moved";
    EXPECT_NE(real.output.find("Fertig. (Bitte <Enter> druecken...)\r\n"), std::string::npos)
        << "without keys the run goes on to its end";
    EXPECT_EQ(LibraryCalls(real.trace), LibraryCalls(scripted.trace));
}

INSTANTIATE_TEST_SUITE_P(Programs, RedirectedConsole,
                         testing::Values(Redirected{"trambo", "ready AD 100\nready CT 100\n"},
                                         Redirected{"spelrin", "ready AD 200\n"}),
                         [](const testing::TestParamInfo<Redirected>& param) { return param.param.program; });

}  // namespace
