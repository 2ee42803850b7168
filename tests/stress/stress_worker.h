// What the stress test's workers share: lines from the coordinator on
// standard input (read without stdio, so that a worker can look whether one
// has come between its actions), lines back on standard output, and the
// worker's own random numbers.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

class CoordinatorLines {
public:
    // True when a whole line waits (without blocking).
    bool Waiting() {
        if (pending_.find('\n') != std::string::npos) return true;
        struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) return false;
        Fill();
        return pending_.find('\n') != std::string::npos || ended_;
    }
    // The next line, waiting for it; "exit" when the coordinator is gone.
    std::string Next() {
        while (pending_.find('\n') == std::string::npos && !ended_) Fill();
        const std::size_t end = pending_.find('\n');
        if (end == std::string::npos) return "exit";
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
    }

private:
    void Fill() {
        char chunk[256];
        const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            ended_ = true;
            return;
        }
        pending_.append(chunk, static_cast<std::size_t>(count));
    }
    std::string pending_;
    bool ended_ = false;
};

inline void Say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(4);
}

// A result that no interleaving of the card's users explains: the worker
// says so and ends with exit status 3, which fails the test.
[[noreturn]] inline void Wrong(const std::string& what) {
    Say("wrong " + what);
    _exit(3);
}
