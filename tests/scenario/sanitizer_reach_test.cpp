// The runner sees what a sanitizer finds in a program it starts: the program
// gets the sanitizer settings and an exit status of their own, and a report
// fails the run however the program ended.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

// The failing first call leads the fixture into the path that holds the fault. What the run then
// looks like depends on the build: with sanitizers RunProgram throws a SanitizerReport, without
// them it returns an ordinary result.
TEST(SanitizerReach, AFaultOnAProgramsFailurePathFailsTheRun) {
    if (ProgramsRunUnderEmulator()) GTEST_SKIP() << "the fixture is a Linux program";
    ProgramRun run;
    run.program = "faulty_program";
    run.settings = ScriptedCard("fail GetFirstDevice 1 -7\n");
    run.input = "\n";
#ifdef QUARN_SANITIZED
    try {
        RunProgram(run);
        // Reached only when RunProgram returns, which means that the report did not fail the run.
        ADD_FAILURE() << "the use after free went unseen";
    } catch (const SanitizerReport& report) {
        // The exception's text has to name both the kind of fault and the exit status, so that a
        // failing test can be understood from its message alone.
        EXPECT_NE(std::string(report.what()).find("heap-use-after-free"), std::string::npos) << report.what();
        EXPECT_NE(std::string(report.what()).find("exit status 86"), std::string::npos) << report.what();
    }
#else
    // Unsanitized, the fault stays hidden: the run looks like any failure.
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, ErrorReport(-7, "Unbekannte Fehlernummer -7."));
#endif
}

TEST(SanitizerReach, ReportsAreKnownByTheirExitStatusOrTheirText) {
    // Either sign is enough: status 86 with no text at all, or a sanitizer's text with any status,
    // even 0 or the -1 of a killed program. Other text on standard error, such as the broken pipe,
    // does not count.
    const struct {
        const char* what;
        int exitStatus;
        const char* errors;
        bool report;
    } cases[] = {
        {"an ordinary failure", 1, "", false},
        {"a failed console", 2, "trambo: write: Broken pipe\n", false},
        {"the sanitizers' exit status", 86, "", true},
        {"AddressSanitizer, whatever the status", 1,
         "=================================================================\n"
         "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010 at pc 0x55d0 bp 0x7ffc sp "
         "0x7ffc\nREAD of size 1 at 0x602000000010 thread T0\n",
         true},
        {"LeakSanitizer", 0, "==4242==ERROR: LeakSanitizer: detected memory leaks\n", true},
        {"UndefinedBehaviorSanitizer", 1,
         "simcard/signals.cpp:30:12: runtime error: nan is outside the range of representable values of type 'int'\n"
         "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior simcard/signals.cpp:30:12\n",
         true},
        {"ThreadSanitizer, in a program killed before its end", -1,
         "==================\n"
         "WARNING: ThreadSanitizer: data race (pid=4242)\n"
         "  Write of size 8 at 0x7f2a00001000 by thread T2:\n",
         true},
    };
    for (const auto& reportCase : cases) {
        EXPECT_EQ(HoldsSanitizerReport(reportCase.exitStatus, reportCase.errors), reportCase.report) << reportCase.what;
    }
}

TEST(SanitizerReach, ProgramsGetTheCallersSettingsWithAnExitStatusOfTheirOwn) {
    for (const auto& [name, value] : SanitizerEnvironment()) {
        EXPECT_NE(value.find("exitcode=86"), std::string::npos) << name;
        EXPECT_NE(value.find("log_path=stderr"), std::string::npos) << name;
        // Compares the last places of the two settings. In "abort_on_error=1:abort_on_error=0"
        // they are 0 and 17, and 17 > 1 holds. If the 1 is absent, npos + 1 wraps round to 0.
        EXPECT_GT(value.rfind("abort_on_error=0"), value.rfind("abort_on_error=1") + 1) << name << ": " << value;
    }
    // Without this the loop above would pass on an empty collection.
    EXPECT_EQ(SanitizerEnvironment().size(), 4u);
}

}  // namespace
