/*
 * Runs a program as a child on one side of a pseudo-terminal and plays its user on the other. What
 * the child writes gathers in output_, which grows only in ReadAvailable; the waiting methods call
 * that between their checks, so the child does not block on a full terminal while a test waits.
 * Each wait is bounded by the steady clock. WaitForEnd collects the end status once, and the
 * destructor kills and reaps a child that it has not collected.
 */
#include "pty_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "program_runner.h"

PtySession::PtySession(const std::string& program, const std::map<std::string, std::string>& environment,
                       bool outputStopped, unsigned short rows,
                       const std::function<void(struct termios&)>& startSettings) {
    struct winsize size = {rows, 80, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    if (startSettings) {
        struct termios settings {};
        tcgetattr(slave_, &settings);
        startSettings(settings);
        if (tcsetattr(slave_, TCSANOW, &settings) != 0) throw std::runtime_error("cannot set the terminal's settings");
    }
    // Taken after startSettings and before the fork: a terminal handed over with ECHO off counts
    // as restored when ECHO is off again.
    tcgetattr(slave_, &settingsAtStart_);
    if (outputStopped) StopOutput();

    // The sanitizer settings too, so that a report shows (and fails the test).
    std::map<std::string, std::string> variables = SanitizerEnvironment();
    for (const auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> lines;
    for (const auto& [name, value] : variables) lines.push_back(name + "=" + value);
    if (environment.count("QUARNSIM") == 0 && environment.count("QUARNSIM_SETTINGS") == 0) {
        lines.push_back("QUARNSIM=" + sharedCard_.SettingsLine());
    }
    std::vector<std::string> command = ProgramCommand(program);
    child_ = fork();
    if (child_ == 0) {
        // A new session has no controlling terminal yet, which TIOCSCTTY needs to make the slave
        // that terminal. From then on a typed Ctrl-C can become a SIGINT for the child.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        dup2(slave_, STDERR_FILENO);
        close(master_);
        close(slave_);
        // These pointers lead into lines and command, so neither may change before execve.
        std::vector<char*> envp;
        for (std::string& line : lines) envp.push_back(line.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit runs none of the exit handlers and flushes none of
        // the buffers copied from the parent.
        _exit(127);
    }
    // ReadAvailable reads until nothing is left; on a blocking master its last read would hang.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
    // A reaped child's number may already belong to another process, so it is killed only while
    // WaitForEnd has not collected it.
    if (!ended_ && child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    // Standard error is the terminal: a report is in the output.
    ReadAvailable(0);
    if (HoldsSanitizerReport(ended_ ? endStatus_ : 0, output_)) {
        ADD_FAILURE() << "the program ended with a sanitizer's report:\n" << output_;
    }
    close(master_);
    close(slave_);
}

struct termios PtySession::CurrentSettings() const {
    struct termios settings {};
    tcgetattr(slave_, &settings);
    return settings;
}

void PtySession::Type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("typing failed");
    }
}

void PtySession::StopOutput() {
    if (tcflow(slave_, TCOOFF) != 0) throw std::runtime_error("cannot stop the output");
}

void PtySession::ResumeOutput() {
    if (tcflow(slave_, TCOON) != 0) throw std::runtime_error("cannot resume the output");
}

void PtySession::Signal(int signalNumber) { kill(child_, signalNumber); }

void PtySession::ReadAvailable(int timeoutMilliseconds) {
    struct pollfd input = {master_, POLLIN, 0};
    // Only the first bytes are waited for; the loop below then takes what is there without waiting
    // again.
    if (poll(&input, 1, timeoutMilliseconds) <= 0) return;
    char chunk[4096];
    for (;;) {
        const ssize_t count = read(master_, chunk, sizeof chunk);
        if (count <= 0) return;
        output_.append(chunk, static_cast<std::size_t>(count));
    }
}

std::string PtySession::Output() const {
    std::string written;
    for (std::size_t at = 0; at < output_.size(); ++at) {
        // The terminal turns the program's \r\n into \r\r\n, and skipping the first \r gives
        // "Volt\r\n" back from "Volt\r\r\n". This works on the whole output, not on single chunks,
        // since a read may end between the two.
        if (output_[at] == '\r' && output_.compare(at, 3, "\r\r\n") == 0) continue;
        written += output_[at];
    }
    return written;
}

bool PtySession::WaitFor(const std::string& text, std::size_t from, int timeoutMilliseconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // from is a position in Output(), not in the longer output_. The text is searched anew each
    // round, so one split over two reads is found too.
    for (std::string written = Output(); written.find(text, std::min(from, written.size())) == std::string::npos;
         written = Output()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        ReadAvailable(50);
    }
    return true;
}

bool PtySession::ReadUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        ReadAvailable(20);
    }
    return true;
}

bool PtySession::WaitForSettings(const struct termios& expected, int timeoutMilliseconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!SameTerminalSettings(CurrentSettings(), expected)) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        ReadAvailable(20);
    }
    return true;
}

int PtySession::WaitForEnd(int timeoutMilliseconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!ended_) {
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            ended_ = true;
            // Exit status 3 gives 3 and SIGTERM gives -15; the -1000 below for a timeout cannot be
            // mistaken for either.
            endStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > giveUp) return -1000;
        ReadAvailable(20);
    }
    // Takes what the child wrote between the last read and its end.
    ReadAvailable(0);
    return endStatus_;
}

bool SameTerminalSettings(const struct termios& a, const struct termios& b) {
    // Compared member by member, as the struct's padding bytes could differ between equal
    // settings.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void EndWithEscAndEnter(PtySession& program) {
    program.Type("\x1b");
    ASSERT_TRUE(program.WaitFor("Fertig. (Bitte <Enter> druecken...)\r\n"));
    // The prompt appears before the settings are back, so Enter waits for both. A failed ASSERT
    // leaves only this function, and the calling test goes on.
    ASSERT_TRUE(program.WaitForSettings(program.SettingsAtStart()));
    program.Type("\r");
    EXPECT_EQ(program.WaitForEnd(), 0);
}
