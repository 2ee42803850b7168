// quarnsim and the card's other users as the panel tests run them: each test
// on a shared card of its own (TestSharedCard), removed at its end.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "device_control.h"
#include "program_runner.h"
#include "test_shared_card.h"

// quarnsim with these arguments on the test's card.
ProgramResult Quarnsim(const TestSharedCard& card, const std::vector<std::string>& arguments);

// tests/simcard/card_user on the test's card: its output lines, and its exit status.
std::vector<std::string> CardUser(const TestSharedCard& card, const std::string& words, int* exitStatus = nullptr);
// The same with any settings (QUARNSIM).
std::vector<std::string> CardUserWithSettings(const std::string& settings, const std::string& words,
                                              int* exitStatus = nullptr);

// A card user that starts a measurement and keeps it ("measure hold", or
// "measure stream", which reads on and on) until it is dropped; start gives
// card_user's words that start it, when not "measure".
class HeldMeasurement {
public:
    explicit HeldMeasurement(const TestSharedCard& card, const std::string& how = "hold",
                             const std::vector<std::string>& start = {"measure"});
    ~HeldMeasurement();
    HeldMeasurement(const HeldMeasurement&) = delete;
    HeldMeasurement& operator=(const HeldMeasurement&) = delete;
    pid_t Pid() const { return pid_; }

private:
    void End();

    pid_t pid_ = -1;
    int input_ = -1;
    int errors_ = -1;  // its standard error
};

// Polls until the condition holds; false when it does not within the bound,
// which only a hung process comes near.
bool Eventually(const std::function<bool()>& condition, int timeoutMilliseconds = 20000);

// The card's whole state as status shows it, for comparisons before and after.
std::string StatusText(const TestSharedCard& card);
