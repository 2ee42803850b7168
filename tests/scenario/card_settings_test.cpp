// A settings file the simulated card cannot use, or a trace file it cannot
// write: every call fails with -2, and the program shows a description that
// names the file, however long its path, since the description keeps its NUL
// within the first 179 bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

const char kUnreadable[] = "Die Einstellungen der simulierten Karte sind fehlerhaft. ";
constexpr std::size_t kLongestShownDescription = 178;

// A folder of the test's own under TMPDIR, removed with what it holds.
class Folder {
public:
    explicit Folder(const std::string& innerName) {
        std::string pattern =
            (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/quarnsettings.XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        outer_ = pattern;
        inner_ = outer_ + "/" + innerName;
        if (mkdir(inner_.c_str(), 0700) != 0) throw std::runtime_error("mkdir failed: " + inner_);
    }
    ~Folder() {
        unlink((inner_ + "/settings.txt").c_str());
        rmdir(inner_.c_str());
        rmdir(outer_.c_str());
    }
    const std::string& Path() const { return inner_; }

private:
    std::string outer_, inner_;
};

// A text as the call trace quotes it.
std::string TraceQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char character : text) {
        if (character == '"' || character == '\\') quoted += '\\';
        quoted += character;
    }
    return quoted + "\"";
}

// trambo with the file that the variable (QUARNSIM_SETTINGS, QUARNSIM_TRACE) names.
void CheckUnusableFile(const std::string& variable, const std::string& path, const std::string& description) {
    ProgramRun run;
    run.program = "trambo";
    run.environment[variable] = path;
    run.input = "\n";
    const ProgramResult result = RunProgram(run);
    const std::string shown = description.substr(0, kLongestShownDescription);
    EXPECT_EQ(result.output, ErrorReport(-2, shown));
    if (variable != "QUARNSIM_TRACE") {
        EXPECT_EQ(result.trace,
                  (std::vector<std::string>{"GetFirstDevice() = -2",
                                            "GetErrorDescription(-2, -2, &) = 0 [" + TraceQuoted(shown) + "]"}));
    }
    EXPECT_EQ(result.exitStatus, 1);
}

void CheckUnreadableSettings(const std::string& path, const std::string& description) {
    CheckUnusableFile("QUARNSIM_SETTINGS", path, description);
}

TEST(CardSettings, AFolderInPlaceOfTheFileIsNamed) {
    const Folder folder("settings");
    CheckUnreadableSettings(folder.Path(), kUnreadable + std::string("Datei nicht lesbar: ") + folder.Path());
}

TEST(CardSettings, AFileThatFailsWhileReadIsNamed) {
    // Opening it succeeds; reading its first byte fails (no page at address 0).
    if (ProgramsRunUnderEmulator()) GTEST_SKIP() << "a Linux file of the process's own memory";
    CheckUnreadableSettings("/proc/self/mem", kUnreadable + std::string("Datei nicht lesbar: /proc/self/mem"));
}

TEST(CardSettings, TheFaultOfAFileWithALongPathKeepsThePathsEndAndTheFault) {
    // The path gives way, from its start, so that the fault stays in view
    // and the whole description fits.
    const Folder folder(std::string(120, 'd'));
    const std::string path = folder.Path() + "/settings.txt";
    std::ofstream(path) << "foo 1\n";
    const std::string fault = ", Zeile 1: unbekannte Angabe \"foo\"";
    ASSERT_GT(std::string(kUnreadable).size() + path.size() + fault.size(), kLongestShownDescription)
        << "longer than the buffer holds";
    CheckUnreadableSettings(path, kUnreadable + std::string(".../settings.txt") + fault);
}

TEST(CardSettings, ATraceFileThatCannotBeWrittenIsNamed) {
    CheckUnusableFile("QUARNSIM_TRACE", "/no/such/dir/t.txt",
                      kUnreadable + std::string("QUARNSIM_TRACE: Datei nicht schreibbar: /no/such/dir/t.txt"));
    const Folder folder("trace");
    CheckUnusableFile("QUARNSIM_TRACE", folder.Path(),
                      kUnreadable + std::string("QUARNSIM_TRACE: Datei nicht schreibbar: ") + folder.Path());
    const std::string longPath = "/no/such/" + std::string(200, 'd') + "/t.txt";
    CheckUnusableFile("QUARNSIM_TRACE", longPath,
                      kUnreadable + std::string("QUARNSIM_TRACE: Datei nicht schreibbar: .../t.txt"));
}

}  // namespace
