/*
 * Runs card_user with pipes on its standard input and output and hands its output over line by
 * line. Wait and Kill both reap the child and set pid_ to -1, so the destructor kills only a child
 * not yet reaped. RunCardUser takes one child through the whole course, from start to exit status.
 */
#include "card_user_process.h"

#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

CardUser::CardUser(const std::string& settings, const std::vector<std::string>& words,
                   const std::vector<std::string>& wrapper) {
    std::vector<std::string> command = {QUARN_CARD_USER};
    command.insert(command.end(), words.begin(), words.end());
    std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "QUARNSIM=" + settings};
    if (const char* path = std::getenv("LD_LIBRARY_PATH"))
        environment.push_back(std::string("LD_LIBRARY_PATH=") + path);
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = StartProgram(command, environment, {toChild[0], fromChild[1], -1}, wrapper);
    // The parent must drop its copies of the child's ends: while it held fromChild[1], read would
    // never report the end of output.
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
}

CardUser::~CardUser() {
    if (pid_ > 0) Kill();
    CloseInput();
    close(output_);
}

std::string CardUser::Line() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
        // One read can bring several lines: from "0\n5 1\n" this call returns "0" and "5 1" stays
        // in pending_ for the next.
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        struct pollfd ready = {output_, POLLIN, 0};
        if (std::chrono::steady_clock::now() > giveUp || poll(&ready, 1, 100) < 0) return std::string();
        if ((ready.revents & (POLLIN | POLLHUP)) == 0) continue;
        char chunk[512];
        const ssize_t count = read(output_, chunk, sizeof chunk);
        if (count <= 0) return std::string();
        pending_.append(chunk, static_cast<std::size_t>(count));
    }
}

void CardUser::Send(const std::string& line) {
    const std::string text = line + "\n";
    if (input_ >= 0 && write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ADD_FAILURE() << "cannot write to card_user";
    }
}

void CardUser::CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

int CardUser::Wait() {
    // Closed before waiting, since a child in "hold" ends only at the end of its input.
    CloseInput();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // An exit with 2 gives signal_ 0 and returns 2; a death by SIGKILL gives signal_ 9 and returns
    // -1.
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CardUser::Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::vector<std::string> RunCardUser(const std::string& settings, const std::vector<std::string>& words,
                                     const std::vector<std::string>& wrapper) {
    CardUser user(settings, words, wrapper);
    std::vector<std::string> lines;
    // Output is drained before Wait, which reads nothing: a child blocked on a full pipe would
    // never exit.
    for (std::string line; !(line = user.Line()).empty();) lines.push_back(line);
    EXPECT_EQ(user.Wait(), 0) << "signal " << user.Signal();
    return lines;
}
