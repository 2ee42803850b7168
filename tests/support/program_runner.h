// Runs one of the programs as a whole process against the simulated card and
// collects the bytes it wrote, the calls it made and how it ended.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct ProgramRun {
    std::string program;                             // trambo, quenzil, ...
    std::string settings;                            // the simulated card's settings file
    std::string keys;                                // QUARNTEST_KEYS for the scripted console
    std::string input;                               // standard input, then its end
    std::map<std::string, std::string> environment;  // more variables (LC_ALL, ...)
    bool scripted = true;                            // the scripted console (false: the real one, input not a terminal)
    std::vector<std::string> arguments;              // the command line after the program's name
};

struct ProgramResult {
    std::string output;              // standard output, byte for byte
    std::string errors;              // standard error
    std::vector<std::string> trace;  // the call trace, a line per call
    int exitStatus = -1;             // -1 when ended by a signal
};

// Throws SanitizerReport when the program's run holds a sanitizer's report:
// no test passes over a fault that a sanitizer found in a program.
ProgramResult RunProgram(const ProgramRun& run);

// The exit status that sanitizers give a program they stopped; no program of
// the suite uses it, so a report is never taken for an ordinary failure.
constexpr int kSanitizerExitStatus = 86;

// The sanitizer settings a started program gets: the caller's own
// (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS), with reports on standard error
// and the exit status above in place of an abort.
std::map<std::string, std::string> SanitizerEnvironment();

// Whether a run holds a sanitizer's report: its exit status, or the report's
// text in what it wrote to standard error.
bool HoldsSanitizerReport(int exitStatus, const std::string& errors);

struct SanitizerReport : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True when the programs run under an emulator (QUARNTEST_EMULATOR, Wine).
bool ProgramsRunUnderEmulator();

// The command line that starts a program of the build under test, given by
// its path: Wine's (QUARNTEST_EMULATOR) or the build's emulator first, where
// the programs need one. The build's emulator is CMake's
// CROSSCOMPILING_EMULATOR: qemu-i386 for a 32-bit build on a kernel that
// runs no 32-bit code, which then runs the tests and every process they
// start.
std::vector<std::string> ProgramCommand(const std::string& program);

// Wine keeps the regional settings in its prefix, as Windows keeps them per
// user, and rewrites them whenever a program starts under another locale
// than the last one. So while a program runs under Wine with a locale of its
// own, no other program may start in that prefix: such runs hold this lock
// alone, all others share it. Without an emulator it does nothing.
class RegionalSettingsLock {
public:
    explicit RegionalSettingsLock(bool ownLocale);
    ~RegionalSettingsLock();
    RegionalSettingsLock(const RegionalSettingsLock&) = delete;
    RegionalSettingsLock& operator=(const RegionalSettingsLock&) = delete;

private:
    int fd_ = -1;
};

// A file's bytes; "" when it cannot be read (not there yet, for one).
std::string ReadFile(const std::string& path);

// The trace lines that name a library function (those with a '(' that are not
// console events of the scripted console).
std::vector<std::string> LibraryCalls(const std::vector<std::string>& trace);
