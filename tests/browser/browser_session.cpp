/*
 * Runs the browser driver as a child process and talks to it over two pipes, one line out and one
 * line back. The constructor starts it and takes its greeting as the first answer; after that the
 * public operations pass through Command, which writes a line and has ReadLine fetch the reply.
 * Replies are matched to commands by order alone, so a command must not contain a line break.
 * Failures travel as text that does not begin with "ok ", which Command turns into an exception.
 * Closing the child's input is what ends it.
 */
#include "browser_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

// Longer than any wait of the driver's own (20 s).
constexpr int kAnswerBoundMilliseconds = 60000;

std::string UnquotedJson(const std::string& json) {
    if (json.size() < 2 || json.front() != '"') throw std::runtime_error("not a text: " + json);
    std::string text;
    for (std::size_t at = 1; at + 1 < json.size(); ++at) {
        if (json[at] != '\\') {
            text += json[at];
            continue;
        }
        const char escaped = json[++at];
        if (escaped == 'n') {
            text += '\n';
        } else if (escaped == 't') {
            text += '\t';
        } else if (escaped == 'u') {
            const long code = std::stol(json.substr(at + 1, 4), nullptr, 16);
            text += code < 0x80 ? static_cast<char>(code) : '?';
            at += 4;
        } else {
            text += escaped;
        }
    }
    return text;
}

}  // namespace

BrowserSession::BrowserSession() {
    int input[2], output[2];
    // O_CLOEXEC keeps the child from inheriting the parent's ends. Holding a copy of its own
    // input's write end, it would never see that input end. The copies made by dup2 below do not
    // carry the flag.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::string node = QUARN_NODE, driver = QUARN_BROWSER_DRIVER;
    char* argv[] = {node.data(), driver.data(), nullptr};
    extern char** environ;
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; with output[1] still open here, read would never
    // report that the driver has ended.
    close(input[0]);
    close(output[1]);
    toDriver_ = input[1];
    fromDriver_ = output[0];
    if (spawned != 0) throw std::runtime_error("cannot start " QUARN_NODE);
    const std::string first = ReadLine();
    if (first.rfind("ok ", 0) != 0) throw std::runtime_error("no browser: " + first);
    version_ = UnquotedJson(first.substr(3));
}

BrowserSession::~BrowserSession() {
    close(toDriver_);  // the driver closes the browser at the end of its input
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBoundMilliseconds);
    // waitpid gives 0 while the child still runs. The poll below paces the loop at up to 20 ms a
    // round, and what the driver still writes is read and dropped, so that it cannot block on a
    // full pipe while ending.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(pid_, SIGKILL);
            // Collects the killed child, which would otherwise remain as a zombie.
            waitpid(pid_, nullptr, 0);
            break;
        }
        struct pollfd readable = {fromDriver_, POLLIN, 0};
        poll(&readable, 1, 20);
        char chunk[256];
        if ((readable.revents & POLLIN) != 0 && read(fromDriver_, chunk, sizeof chunk) <= 0) {
            waitpid(pid_, nullptr, 0);
            break;
        }
    }
    close(fromDriver_);
}

// Returns one line without its line break; bytes read beyond it stay in received_ for the next
// call. A timeout or a closed pipe is returned as an "error ..." line, not thrown, so that callers
// handle it like an error from the driver.
std::string BrowserSession::ReadLine() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBoundMilliseconds);
    for (;;) {
        const std::size_t end = received_.find('\n');
        if (end != std::string::npos) {
            std::string line = received_.substr(0, end);
            received_.erase(0, end + 1);
            return line;
        }
        if (std::chrono::steady_clock::now() > giveUp) return "error no answer from the browser driver";
        struct pollfd readable = {fromDriver_, POLLIN, 0};
        // Waits in slices of 100 ms, so that the time limit above is checked even when nothing
        // arrives. A hang-up also ends the poll, and read then returns 0.
        if (poll(&readable, 1, 100) <= 0) continue;
        char chunk[65536];
        const ssize_t count = read(fromDriver_, chunk, sizeof chunk);
        if (count <= 0) return "error the browser driver ended";
        received_.append(chunk, static_cast<std::size_t>(count));
    }
}

std::string BrowserSession::Command(const std::string& line) {
    const std::string sent = line + "\n";
    if (write(toDriver_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) {
        throw std::runtime_error("the browser driver takes no command");
    }
    const std::string answer = ReadLine();
    // The answer must start with "ok " including the space: "ok 200" gives "200". The command is
    // cut to 200 characters in the message, since expressions can be long.
    if (answer.rfind("ok ", 0) != 0) throw std::runtime_error(line.substr(0, 200) + ": " + answer);
    return answer.substr(3);
}

int BrowserSession::Open(const std::string& url) { return std::stoi(Command("open " + url)); }

std::string BrowserSession::Header(const std::string& name) { return UnquotedJson(Command("header " + name)); }

std::string BrowserSession::Violations() { return Command("violations"); }

std::string BrowserSession::Evaluate(const std::string& expression) { return Command("eval " + expression); }

// Only for expressions that yield a string: Evaluate would give "\"live\"" where this gives
// "live", and a number or a boolean throws.
std::string BrowserSession::Text(const std::string& expression) { return UnquotedJson(Evaluate(expression)); }

// The answer's content is dropped; a wait that fails shows as the exception from Command.
void BrowserSession::WaitUntil(const std::string& expression) { Command("wait " + expression); }

void BrowserSession::Click(const std::string& selector) { Command("click " + selector); }

void BrowserSession::Fill(const std::string& selector, const std::string& text) {
    // The text goes out as it is, without quoting, so a line break in it would end the command
    // early.
    Command("fill " + selector + " " + text);
}

std::string BrowserSession::Screenshot(const std::string& file) { return Command("screenshot " + file); }
