/*
 * Runs quarnsim serve as a child process and gathers its standard output and standard error
 * through one pipe. The constructor starts it and reads until the address line has come, from
 * which address, port and token are taken. Running reaps the child without blocking and keeps its
 * status. End, or the destructor when the child has not been reaped yet, ends it, drains the pipe
 * and fails the test on a sanitizer's report.
 */
#include "served_panel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "program_runner.h"

namespace {

constexpr int kBoundMilliseconds = 20000;

}  // namespace

ServedPanel::ServedPanel(const TestSharedCard& card, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    outputPipe_ = pipeEnds[0];
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> command = {QUARN_PROGRAM_DIR "/quarnsim", "serve"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables = {"QUARNSIM=" + card.SettingsLine(), "LC_ALL=C"};
    for (const auto& [name, value] : SanitizerEnvironment()) variables.push_back(name + "=" + value);
    variables.insert(variables.end(), environment.begin(), environment.end());
    try {
        pid_ = StartProgram(command, variables, {nothing, pipeEnds[1], pipeEnds[1]});
    } catch (...) {
        close(nothing);
        close(pipeEnds[1]);
        close(outputPipe_);
        throw;
    }
    close(nothing);
    // The child holds the write end now. With this process's copy still open, the pipe would not
    // report its end when the child exits.
    close(pipeEnds[1]);

    // The closing newline keeps a half-read line from matching, so the port and the token are
    // taken whole. Each round searches all the output gathered so far.
    const std::regex address(R"(Open (http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{32}))\n)");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMilliseconds);
    std::smatch found;
    while (!std::regex_search(output_, found, address)) {
        if (std::chrono::steady_clock::now() > giveUp || !Running()) {
            throw std::runtime_error("quarnsim serve printed no address: " + output_);
        }
        ReadAvailable(100);
    }
    address_ = found[1];
    port_ = std::stoi(found[2]);
    token_ = found[3];
}

ServedPanel::~ServedPanel() {
    if (!ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // A report written before the end fails the test, as End's does.
        for (std::size_t before = 0; before != output_.size();) {
            before = output_.size();
            ReadAvailable(0);
        }
        if (HoldsSanitizerReport(0, output_)) ADD_FAILURE() << "quarnsim serve: " << output_;
    }
    close(outputPipe_);
}

void ServedPanel::ReadAvailable(int timeoutMilliseconds) {
    struct pollfd readable = {outputPipe_, POLLIN, 0};
    if (poll(&readable, 1, timeoutMilliseconds) <= 0) return;
    char chunk[4096];
    const ssize_t count = read(outputPipe_, chunk, sizeof chunk);
    if (count > 0) output_.append(chunk, static_cast<std::size_t>(count));
}

bool ServedPanel::Running() {
    if (ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    // An exit with 3 gives 3 and a death by SIGKILL (9) gives -9, so the sign tells the two apart.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
}

int ServedPanel::End(int signalNumber) {
    if (!ended_) kill(pid_, signalNumber);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMilliseconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // The child is reaped, so its number may go to another process: ended_ keeps later
            // calls from signalling it.
            ended_ = true;
            exitStatus_ = -1000;
            break;
        }
        // Reading while waiting keeps the pipe from filling up, which would block the server in a
        // write and keep it from ending.
        ReadAvailable(10);
    }
    for (std::size_t before = 0; before != output_.size();) {
        before = output_.size();
        ReadAvailable(0);
    }
    if (HoldsSanitizerReport(exitStatus_, output_)) ADD_FAILURE() << "quarnsim serve: " << output_;
    return exitStatus_;
}
