// The race detector's reach into the programs the tests start: a program
// gets the detector's settings with the sanitizers' exit status, and a race
// it reports fails the run.
#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"

namespace {

TEST(ThreadSanitizerReach, ARaceInAStartedProgramFailsTheRun) {
    ProgramRun run;
    run.program = "racy_program";
    try {
        RunProgram(run);
        ADD_FAILURE() << "the race went unseen";
    } catch (const SanitizerReport& report) {
        const std::string text = report.what();
        EXPECT_NE(text.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << text;
        EXPECT_NE(text.find("exit status 86"), std::string::npos) << text;
    }
}

}  // namespace
