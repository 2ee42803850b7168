// A shared card of a test's own, so that parallel runs never meet each other
// or a person's card: a name unique to the test process, the settings line
// that attaches a program to it, and the card's removal at the end.
#pragma once

#include <string>

class TestSharedCard {
public:
    TestSharedCard();
    ~TestSharedCard();
    TestSharedCard(const TestSharedCard&) = delete;
    TestSharedCard& operator=(const TestSharedCard&) = delete;

    const std::string& Name() const { return name_; }
    // "device shared <name>"
    std::string SettingsLine() const { return "device shared " + name_; }

private:
    std::string name_;
};
