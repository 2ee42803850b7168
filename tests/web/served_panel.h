// quarnsim serve on a test's own shared card, as a person starts it: the
// address it prints, and its end by a signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "test_shared_card.h"

class ServedPanel {
public:
    // Starts quarnsim serve (with the arguments after "serve", and more
    // variables of its environment, "NAME=value") and waits for the address
    // it prints; throws when none comes.
    explicit ServedPanel(const TestSharedCard& card, const std::vector<std::string>& arguments = {},
                         const std::vector<std::string>& environment = {});
    ~ServedPanel();
    ServedPanel(const ServedPanel&) = delete;
    ServedPanel& operator=(const ServedPanel&) = delete;

    // http://127.0.0.1:<port>/?token=<token>
    const std::string& Address() const { return address_; }
    int Port() const { return port_; }
    const std::string& Token() const { return token_; }
    pid_t Pid() const { return pid_; }
    // Whether the server is still running (it has not ended by itself).
    bool Running();

    // Sends the signal (unless it has ended by itself) and waits for the
    // end: the exit status (minus the signal that killed it; -1000 when it
    // does not end within the bound).
    // A sanitizer's report in what it wrote fails the test.
    int End(int signalNumber);
    // What it wrote to standard output and standard error.
    const std::string& Output() const { return output_; }

private:
    void ReadAvailable(int timeoutMilliseconds);

    pid_t pid_ = -1;
    int outputPipe_ = -1;
    std::string output_;
    std::string address_, token_;
    int port_ = 0;
    bool ended_ = false;
    int exitStatus_ = -1000;
};
