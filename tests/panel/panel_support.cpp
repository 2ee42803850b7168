#include "panel_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::vector<std::string> CardUserWithSettings(const std::string& settings, const std::string& words, int* exitStatus) {
    std::string command = "QUARNSIM='" + settings + "'";
    for (const std::string& word : ProgramCommand(QUARN_CARD_USER)) command += " " + ShellQuoted(word);
    command += " " + words + " </dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    const int status = pclose(pipe);
    if (exitStatus != nullptr) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return lines;
}

HeldMeasurement::HeldMeasurement(const TestSharedCard& card, const std::string& how) {
    int toChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, nothing, STDOUT_FILENO);
    std::vector<std::string> command = ProgramCommand(QUARN_CARD_USER);
    command.insert(command.end(), {"measure", how});
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string settings = "QUARNSIM=" + card.SettingsLine();
    char* envp[] = {settings.data(), nullptr};
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(nothing);
    input_ = toChild[1];
    if (spawned != 0) throw std::runtime_error("cannot start card_user");
    std::string error;
    const std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
    // Without a measurement the test fails; the child, which would stream on
    // and keep the test's output open, ends with it.
    if (control == nullptr) {
        End();
        throw std::runtime_error(error);
    }
    if (!Eventually([&] { return control->Status().cards.at(0).measurement.running; })) {
        End();
        throw std::runtime_error("card_user did not start its measurement");
    }
}

HeldMeasurement::~HeldMeasurement() { End(); }

void HeldMeasurement::End() {
    close(input_);
    kill(pid_, SIGKILL);  // a streaming one reads on for ever
    waitpid(pid_, nullptr, 0);
}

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
    if (status.exitStatus != 0) throw std::runtime_error("status failed: " + status.errors);
    return status.output;
}
