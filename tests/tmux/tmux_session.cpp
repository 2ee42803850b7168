/*
 * Runs a program in a detached tmux session on a server of its own, types keys into its pane and
 * reads the screen and the exit status back. Nearly all of this goes through separate tmux
 * commands, which throw when tmux fails. The waits poll: they look again after a short sleep until
 * their condition holds or the time is up. WaitForEnd stores the exit status, which the destructor
 * later hands to the sanitizer check together with the text of the standard error file.
 */
#include "tmux_session.h"

#include "tmux_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

// An unset variable gives the fallback, or an empty text without one. A variable that is set but
// empty stays empty and does not take the fallback.
std::string Variable(const char* name, const char* fallback = nullptr) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback != nullptr ? fallback : "";
}

}  // namespace

TmuxSession::TmuxSession(const std::string& program, const std::string& cardSettings, int columns, int rows)
    : regionalSettings_(false) {
    static int sessions = 0;
    // The process number keeps test processes running side by side apart, the counter the sessions
    // within one: the second session of process 4711 gets quarntest-4711-2.
    socket_ = "quarntest-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    unsetenv("TMUX");  // a test run from inside tmux still gets a server of its own

    // The program's environment is made from nothing but these, as a user's
    // console would give it; TERM is the one tmux sets for its panes.
    std::vector<std::string> command = {"exec", "env", "-i"};
    command.push_back("PATH=" + Variable("PATH", "/usr/bin:/bin"));
    command.push_back("HOME=" + Variable("HOME", "/"));
    command.push_back("LC_ALL=C");
    // No settings would mean the user's shared card: the session's own instead.
    command.push_back("QUARNSIM=" + (cardSettings.empty() ? sharedCard_.SettingsLine() : cardSettings));
    for (const char* passed : {"WINEPREFIX", "WINEDEBUG", "WINEARCH"}) {
        if (std::getenv(passed) != nullptr) command.push_back(std::string(passed) + "=" + Variable(passed));
    }
    for (const auto& [name, value] : SanitizerEnvironment()) command.push_back(name + "=" + value);
    std::string shellCommand;
    for (const std::string& word : command) shellCommand += ShellQuoted(word) + " ";
    // Left out of ShellQuoted on purpose: the pane's shell fills in $TERM within double quotes,
    // while single quotes would pass it on as it stands.
    shellCommand += "\"TERM=$TERM\" ";
    const std::string path =
        Variable("QUARNTEST_PROGRAM_DIR", QUARN_PROGRAM_DIR) + "/" + program + Variable("QUARNTEST_PROGRAM_SUFFIX");
    // env takes NAME=value words as variables up to the first word that is none, so the program's
    // words must come after them.
    for (const std::string& word : ProgramCommand(path)) shellCommand += ShellQuoted(word) + " ";
    // A Linux program's standard error goes to a file, where a sanitizer's
    // report is read at the end (the screen would show only part of it).
    if (!ProgramsRunUnderEmulator()) {
        errorsPath_ = Variable("TMPDIR", "/tmp") + "/" + socket_ + ".errors";
        shellCommand += "2>" + ShellQuoted(errorsPath_);
    }

    // remain-on-exit keeps the pane, and with it the exit status, after the end.
    Tmux("start-server \\; set-option -g remain-on-exit on \\; new-session -d -s main -x " + std::to_string(columns) +
         " -y " + std::to_string(rows) + " " + ShellQuoted(shellCommand));
}

TmuxSession::~TmuxSession() {
    // An exception leaving a destructor would end the whole test run. A failing kill-server is let
    // pass, and the error file is still read and removed.
    try {
        Tmux("kill-server");
    } catch (...) {
    }
    if (errorsPath_.empty()) return;
    std::string errors;
    if (std::FILE* file = std::fopen(errorsPath_.c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file)) > 0;) errors.append(chunk, count);
        std::fclose(file);
    }
    std::remove(errorsPath_.c_str());
    if (HoldsSanitizerReport(endStatus_, errors)) {
        ADD_FAILURE() << "the program ended with a sanitizer's report:\n" << errors;
    }
}

std::string TmuxSession::Tmux(const std::string& arguments) const { return RunTmux(socket_, arguments); }

// The keys go to tmux as one argument. A key name such as Enter or Escape is pressed as that key
// and other text is typed as it is, so a line and its Enter take two calls.
void TmuxSession::SendKeys(const std::string& keys) { Tmux("send-keys -t main " + ShellQuoted(keys)); }

// tmux prints the visible rows without their trailing blanks and ends each with a line feed, so
// expected texts have \n where the program writes \r\n.
std::string TmuxSession::Screen() const { return Tmux("capture-pane -p -t main"); }

std::vector<std::string> TmuxSession::ScreenRows() const {
    std::vector<std::string> rows;
    const std::string screen = Screen();
    std::size_t start = 0;
    for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
        rows.push_back(screen.substr(start, end - start));
    }
    return rows;
}

bool TmuxSession::WaitForScreen(const std::function<bool(const std::string&)>& condition, int timeoutMilliseconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        // The screen is checked before the clock, so the condition is tried at least once, however
        // short the time.
        if (condition(Screen())) return true;
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool TmuxSession::WaitForLineRead(int timeoutMilliseconds) {
    if (ProgramsRunUnderEmulator()) return true;
    std::string terminal = Tmux("display-message -p -t main '#{pane_tty}'");
    while (!terminal.empty() && terminal.back() == '\n') terminal.pop_back();
    // O_NOCTTY keeps the pane's terminal from becoming the test's own controlling terminal.
    const int fd = open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    bool lineMode = false;
    for (struct termios settings{}; !lineMode; std::this_thread::sleep_for(kPollInterval)) {
        // ICANON is set while the terminal hands its input over in whole lines, which is what a
        // line read needs.
        lineMode = tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ICANON) != 0;
        if (lineMode || std::chrono::steady_clock::now() > giveUp) break;
    }
    close(fd);
    return lineMode;
}

bool TmuxSession::SendKeysUntil(const std::string& keys, const std::function<bool(const std::string&)>& condition) {
    // A key that arrives is seen within a second; twelve tries take as long
    // as WaitForScreen's bound.
    constexpr int kTries = 12;
    constexpr int kMillisecondsPerTry = 5000;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // The keys are sent again on every try and may arrive more than once, so a caller must
        // choose ones that do no harm in the state they lead to.
        SendKeys(keys);
        if (WaitForScreen(condition, kMillisecondsPerTry)) return true;
    }
    return false;
}

int TmuxSession::WaitForEnd(int timeoutMilliseconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        const std::string state = Tmux("display-message -p -t main '#{pane_dead} #{pane_dead_status}'");
        // The pane's state reads "1 3" after an exit with status 3 and begins with 0 while the
        // program runs. The -1 for a timeout lies outside the exit statuses 0 to 255.
        if (state.rfind("1 ", 0) == 0) return endStatus_ = std::atoi(state.c_str() + 2);
        if (std::chrono::steady_clock::now() > giveUp) return -1;
        std::this_thread::sleep_for(kPollInterval);
    }
}
