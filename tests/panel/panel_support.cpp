/*
 * Runs quarnsim and the card user program as processes of their own, each pointed at the test's
 * card by the settings line it is given. Short runs are waited for and hand back their output,
 * while a held measurement stays alive in the background until its object is dropped. Its
 * constructor returns only once the card reports the measurement as running, so a test can rely on
 * that state from the next line on. Waiting for another process goes through one polling helper
 * with a time limit.
 */
#include "panel_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tmux_command.h"

ProgramResult Quarnsim(const TestSharedCard& card, const std::vector<std::string>& arguments) {
    ProgramRun run;
    run.program = "quarnsim";
    run.scripted = false;
    run.settings = card.SettingsLine() + "\n";
    run.arguments = arguments;
    return RunProgram(run);
}

std::vector<std::string> CardUser(const TestSharedCard& card, const std::string& words, int* exitStatus) {
    return CardUserWithSettings(card.SettingsLine(), words, exitStatus);
}

// The words go to the shell unquoted and are split there, so "measure hold" arrives as two
// arguments. The settings stand between single quotes and must not contain one.
std::vector<std::string> CardUserWithSettings(const std::string& settings, const std::string& words, int* exitStatus) {
    std::string command = "QUARNSIM='" + settings + "'";
    for (const std::string& word : ProgramCommand(QUARN_CARD_USER)) command += " " + ShellQuoted(word);
    command += " " + words + " </dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::vector<std::string> lines;
    // A line of more than 511 characters comes back as several entries.
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    const int status = pclose(pipe);
    // -1 stands for an end without an exit status, such as by a signal.
    if (exitStatus != nullptr) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return lines;
}

HeldMeasurement::HeldMeasurement(const TestSharedCard& card, const std::string& how,
                                 const std::vector<std::string>& start) {
    int toChild[2], errorsFromChild[2];
    // Close-on-exec keeps other programs started meanwhile from inheriting these ends; a stray
    // copy of the writing end would keep the child's input open after End closes it.
    if (pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (pipe2(errorsFromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        throw std::runtime_error("pipe");
    }
    fcntl(errorsFromChild[0], F_SETFL, O_NONBLOCK);  // read at the end, whatever is there
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> environment = {"QUARNSIM=" + card.SettingsLine()};
    for (const auto& [name, value] : SanitizerEnvironment()) environment.push_back(name + "=" + value);
    try {
        std::vector<std::string> command = {QUARN_CARD_USER};
        // The start words come before how: the defaults give "measure hold".
        command.insert(command.end(), start.begin(), start.end());
        command.push_back(how);
        pid_ = StartProgram(command, environment, {toChild[0], nothing, errorsFromChild[1]});
    } catch (...) {
        for (const int fd : {toChild[0], toChild[1], errorsFromChild[0], errorsFromChild[1], nothing}) close(fd);
        throw;
    }
    close(toChild[0]);
    close(errorsFromChild[1]);
    close(nothing);
    // Stays open as long as the object lives, so the child meets no end of file on its input
    // before End.
    input_ = toChild[1];
    errors_ = errorsFromChild[0];
    std::string error;
    const std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
    // Without a measurement the test fails; the child, which would stream on
    // and keep the test's output open, ends with it.
    if (control == nullptr) {
        // A constructor that throws gets no destructor call, so the child and the two descriptors
        // have to be released here.
        End();
        throw std::runtime_error(error);
    }
    if (!Eventually([&] { return control->Status().cards.at(0).measurement.running; })) {
        End();
        throw std::runtime_error("card_user did not start its measurement");
    }
}

HeldMeasurement::~HeldMeasurement() { End(); }

// Runs once per object, from the destructor or from a failing constructor. The child is reaped
// before its errors are read, so everything it wrote is already in the pipe.
void HeldMeasurement::End() {
    close(input_);
    kill(pid_, SIGKILL);  // a streaming one reads on for ever
    waitpid(pid_, nullptr, 0);
    // It writes nothing else there: what it wrote is a report, which fails the test.
    std::string errors;
    char chunk[4096];
    // Stops at end of file or, as the descriptor doesn't block, as soon as the pipe is empty.
    for (ssize_t count; (count = read(errors_, chunk, sizeof chunk)) > 0;) errors.append(chunk, count);
    close(errors_);
    if (HoldsSanitizerReport(0, errors)) ADD_FAILURE() << "card_user: " << errors;
}

// The time is looked at only after the condition has failed, so it is tried at least once, even
// with a timeout of 0. A condition that itself blocks stretches the limit.
bool Eventually(const std::function<bool()>& condition, int timeoutMilliseconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string StatusText(const TestSharedCard& card) {
    const ProgramResult status = Quarnsim(card, {"status"});
    // Without this, two failed runs would compare as an unchanged card.
    if (status.exitStatus != 0) throw std::runtime_error("status failed: " + status.errors);
    return status.output;
}
