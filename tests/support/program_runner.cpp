/*
 * Runs a program in a child process with its own settings, environment and standard input, and
 * returns its output, its exit status and the trace it left. RunProgram takes the regional
 * settings lock, makes a temporary directory, builds command and environment, spawns the child and
 * serves its pipes until it ends, then looks for a sanitizer's report before it reads the trace. A
 * temporary directory, pipe or start that fails throws, and so does a sanitizer's report; any
 * other failure of the program is just its exit status in the result.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// How long a program may run before the runner gives up on it: only a hung
// program comes near this; a scenario run takes milliseconds.
constexpr int kGiveUpMilliseconds = 120000;

std::string ProgramDirectory(bool scripted) {
    // The Windows stage points the runner at its own build and emulator.
    if (const char* directory = std::getenv(scripted ? "QUARNTEST_SCRIPTED_DIR" : "QUARNTEST_PROGRAM_DIR")) {
        return directory;
    }
    return scripted ? QUARN_SCRIPTED_PROGRAM_DIR : QUARN_PROGRAM_DIR;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// Holds the settings and trace files of one run and removes them when the run leaves scope, also
// by an exception.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern =
            (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/quarnrun.XXXXXX");
        // mkdtemp replaces the X's in place, so the pattern must be a writable string; afterwards
        // it holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        // rmdir removes only an empty directory, so the two files have to go first. A new file in
        // a run's directory needs its name here.
        for (const char* name : {"/settings.txt", "/trace.txt"}) unlink((path_ + name).c_str());
        rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Decides the lock's mode in RunProgram: LANG or any LC_ variable among the run's own settings
// makes the run exclusive.
bool SetsItsOwnLocale(const ProgramRun& run) {
    for (const auto& [name, value] : run.environment) {
        if (name == "LANG" || name.rfind("LC_", 0) == 0) return true;
    }
    return false;
}

}  // namespace

std::map<std::string, std::string> SanitizerEnvironment() {
    std::map<std::string, std::string> environment;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        // An empty variable counts as unset, so no stray colon leads the list. A caller's
        // "detect_leaks=1" becomes "detect_leaks=1:log_path=stderr:" and so on, which keeps
        // reports on the error stream where RunProgram collects them.
        const char* callers = std::getenv(name);
        // Later settings win: the caller's, then the runner's own.
        environment[name] = std::string(callers != nullptr && *callers != '\0' ? callers + std::string(":") : "") +
                            "log_path=stderr:abort_on_error=0:exitcode=" + std::to_string(kSanitizerExitStatus);
    }
    return environment;
}

// The exit status alone is not enough: by default UndefinedBehaviorSanitizer reports an error and
// lets the program go on, so its text has to be searched for as well.
bool HoldsSanitizerReport(int exitStatus, const std::string& errors) {
    if (exitStatus == kSanitizerExitStatus) return true;
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                             ": runtime error: ", "SUMMARY: UndefinedBehaviorSanitizer"}) {
        if (errors.find(mark) != std::string::npos) return true;
    }
    return false;
}

// Looks at the environment alone. An emulator set at build time does not count here, so it does
// not bring the regional settings lock into play either.
bool ProgramsRunUnderEmulator() {
    const char* emulator = std::getenv("QUARNTEST_EMULATOR");
    return emulator != nullptr && *emulator != '\0';
}

// The emulator from the environment goes before the one from the build; with neither, the command
// is the program alone. The caller appends the arguments.
std::vector<std::string> ProgramCommand(const std::string& program) {
    std::vector<std::string> command;
    if (ProgramsRunUnderEmulator()) {
        command.push_back(std::getenv("QUARNTEST_EMULATOR"));
    } else if (*QUARN_PROGRAM_EMULATOR != '\0') {
        command.push_back(QUARN_PROGRAM_EMULATOR);
    }
    command.push_back(program);
    return command;
}

// Runs with the default locale share the lock and may overlap, while a run with its own locale
// waits until it is alone. The file lies in the Wine prefix if one is named, so that runs with the
// same prefix meet at the same lock.
RegionalSettingsLock::RegionalSettingsLock(bool ownLocale) {
    if (!ProgramsRunUnderEmulator()) return;
    const char* prefix = std::getenv("WINEPREFIX");
    const char* temporary = std::getenv("TMPDIR");
    const std::string path = std::string(prefix != nullptr      ? prefix
                                         : temporary != nullptr ? temporary
                                                                : "/tmp") +
                             "/quarntest-regional-settings.lock";
    // An flock belongs to the open file, not the process. Without O_CLOEXEC a started program
    // would inherit it and could keep the lock after this object is gone.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    while (flock(fd_, ownLocale ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) throw std::runtime_error("cannot lock " + path + ": " + std::strerror(errno));
    }
}

RegionalSettingsLock::~RegionalSettingsLock() {
    if (fd_ >= 0) close(fd_);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Drops the console's own calls and keeps the rest in order. Calls with arguments match by their
// beginning, so "Sleep(500)" goes whatever its number, while the two reads must match exactly.
std::vector<std::string> LibraryCalls(const std::vector<std::string>& trace) {
    std::vector<std::string> calls;
    for (const std::string& line : trace) {
        if (line.rfind("Sleep(", 0) == 0 || line.rfind("FillConsoleOutputCharacterA(", 0) == 0 ||
            line.rfind("SetConsoleCursorPosition(", 0) == 0 || line == "ReadLine()" || line == "ReadCharacter()") {
            continue;
        }
        calls.push_back(line);
    }
    return calls;
}

ProgramResult RunProgram(const ProgramRun& run) {
    // Declared before the directory, so it is destroyed after it: the lock covers the whole run
    // including the clean-up.
    const RegionalSettingsLock regionalSettings(SetsItsOwnLocale(run));
    TemporaryDirectory directory;
    const std::string settingsPath = directory.Path() + "/settings.txt";
    const std::string tracePath = directory.Path() + "/trace.txt";
    WriteFile(settingsPath, run.settings);
    WriteFile(tracePath, "");

    const char* suffix = std::getenv("QUARNTEST_PROGRAM_SUFFIX");
    std::vector<std::string> command =
        ProgramCommand(ProgramDirectory(run.scripted) + "/" + run.program + (suffix != nullptr ? suffix : ""));
    command.insert(command.end(), run.arguments.begin(), run.arguments.end());

    // A clean environment: the locale is the run's, never the caller's.
    std::map<std::string, std::string> environment = {
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        {"LC_ALL", "C"},
        {"QUARNSIM_SETTINGS", settingsPath},
        {"QUARNSIM_TRACE", tracePath},
        {"QUARNTEST_KEYS", run.keys},
    };
    // The map is filled from weakest to strongest: defaults, variables passed through, sanitizer
    // options, then the run's own. A run that sets LC_ALL therefore replaces the "C" above.
    for (const char* passed : {"HOME", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINEARCH", "LD_LIBRARY_PATH"}) {
        if (const char* value = std::getenv(passed)) environment[passed] = value;
    }
    for (const auto& [name, value] : SanitizerEnvironment()) environment[name] = value;
    for (const auto& [name, value] : run.environment) environment[name] = value;

    std::vector<std::string> environmentLines;
    for (const auto& [name, value] : environment) environmentLines.push_back(name + "=" + value);
    // These pointers lead into the strings of command and environmentLines, so neither vector may
    // change from here until the spawn.
    std::vector<char*> argv, envp;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& line : environmentLines) envp.push_back(line.data());
    envp.push_back(nullptr);

    // Close-on-exec leaves the child only the copies that adddup2 makes. If it also held the
    // writing end of its own input, it would never see the end of that input.
    int toChild[2], fromChild[2], errorsFromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0 || pipe2(errorsFromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorsFromChild[1], STDERR_FILENO);
    pid_t child = 0;
    // posix_spawn does not search PATH, so the first word, emulator or program, must be a path.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here too, or reading its outputs would never reach end of
    // file.
    close(toChild[0]);
    close(fromChild[1]);
    close(errorsFromChild[1]);
    if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned));

    // Feed standard input and collect both outputs together, so that neither
    // side waits for the other on a full pipe.
    signal(SIGPIPE, SIG_IGN);
    ProgramResult result;
    std::size_t inputWritten = 0;
    int inputFd = toChild[1];
    // Closing at once gives the program end of file on its first read.
    if (run.input.empty()) {
        close(inputFd);
        inputFd = -1;
    }
    int openOutputs = 2;
    int waited = 0;
    // The run ends with the program, whose bytes are all in the pipes by
    // then: under Wine, processes of Wine's own inherit the pipes and keep
    // them open for seconds after the program has ended.
    bool childEnded = false;
    int status = 0;
    while (openOutputs > 0) {
        struct pollfd fds[3] = {{fromChild[0], POLLIN, 0}, {errorsFromChild[0], POLLIN, 0}, {inputFd, POLLOUT, 0}};
        // While the child lives, the poll wakes at least every 100 ms to look for its end. After
        // that it does not wait, and the first poll that finds nothing ready means the pipes are
        // drained.
        const int ready = poll(fds, inputFd >= 0 ? 3 : 2, childEnded ? 0 : 100);
        if (ready == 0 && childEnded) break;
        // Only polls that time out are counted: 1200 of them make 120000, and the next one kills
        // the program.
        if (ready == 0 && (waited += 100) > kGiveUpMilliseconds) {
            kill(child, SIGKILL);
            break;
        }
        for (int index = 0; index < 2; ++index) {
            // A closed output is -1, which poll ignores. POLLHUP without data still needs a read,
            // whose 0 closes the descriptor.
            if (fds[index].fd < 0 || (fds[index].revents & (POLLIN | POLLHUP)) == 0) continue;
            char chunk[65536];
            const ssize_t count = read(fds[index].fd, chunk, sizeof chunk);
            if (count > 0) {
                (index == 0 ? result.output : result.errors).append(chunk, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close(fds[index].fd);
                (index == 0 ? fromChild[0] : errorsFromChild[0]) = -1;
                --openOutputs;
            }
        }
        if (inputFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t count = write(inputFd, run.input.data() + inputWritten, run.input.size() - inputWritten);
            if (count > 0) inputWritten += static_cast<std::size_t>(count);
            // A failed write, as when the program has closed its input, ends the feeding but not
            // the run.
            if (count < 0 || inputWritten == run.input.size()) {
                close(inputFd);
                inputFd = -1;
            }
        }
        if (!childEnded && waitpid(child, &status, WNOHANG) == child) childEnded = true;
    }
    if (inputFd >= 0) close(inputFd);
    for (const int fd : {fromChild[0], errorsFromChild[0]}) {
        if (fd >= 0) close(fd);
    }
    // The loop may already have reaped the child, and a process can be waited for only once.
    if (!childEnded) waitpid(child, &status, 0);
    // Death by a signal, the runner's own SIGKILL included, is reported as -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (HoldsSanitizerReport(result.exitStatus, result.errors)) {
        throw SanitizerReport(run.program + " ended with a sanitizer's report (exit status " +
                              std::to_string(result.exitStatus) + "):\n" + result.errors);
    }

    std::istringstream trace(ReadFile(tracePath));
    for (std::string line; std::getline(trace, line);) {
        // Lines written in Windows text mode end in "\r\n"; without this, comparisons of whole
        // lines such as "ReadLine()" in LibraryCalls would miss them.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.trace.push_back(line);
    }
    return result;
}
