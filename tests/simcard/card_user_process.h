// tests/simcard/card_user.cpp as a child process, for the tests of the
// shared card: its output line by line, a line to its standard input (the
// barrier of processes that start together), its end or its death.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class CardUser {
public:
    // words: card_user's words. wrapper: a command that runs card_user (its
    // words first), e.g. {"unshare", "--pid", "--fork", "--mount-proc"}.
    CardUser(const std::string& settings, const std::vector<std::string>& words,
             const std::vector<std::string>& wrapper = {});
    ~CardUser();
    CardUser(const CardUser&) = delete;
    CardUser& operator=(const CardUser&) = delete;

    pid_t Pid() const { return pid_; }

    // The next line; "" when the child ends first or it does not come within
    // the bound (which only a hung child reaches).
    std::string Line();
    // Sends a line to its standard input (card_user's "wait" goes on).
    void Send(const std::string& line);
    void CloseInput();
    // The exit status (-1: ended by a signal, whose number signal() gives).
    int Wait();
    int Signal() const { return signal_; }
    void Kill();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int signal_ = 0;
    std::string pending_;
};

// All the lines of a run to its end; its exit status must be 0.
std::vector<std::string> RunCardUser(const std::string& settings, const std::vector<std::string>& words,
                                     const std::vector<std::string>& wrapper = {});
