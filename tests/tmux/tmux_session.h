// A program in a tmux session, typed at with real key names and read off the
// screen as a person sees it. Runs the Linux build (through the build's
// emulator where it has one), or, given an emulator
// (QUARNTEST_EMULATOR, QUARNTEST_PROGRAM_DIR, QUARNTEST_PROGRAM_SUFFIX), a
// Windows build under Wine, whose console then turns the terminal's keys
// into console key events.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program_runner.h"
#include "test_shared_card.h"

class TmuxSession {
public:
    // Starts the program against the simulated card with these settings
    // lines (QUARNSIM, separated by ';') in the C locale, on a screen of the
    // Windows console's classic size unless a test needs wider lines.
    TmuxSession(const std::string& program, const std::string& cardSettings, int columns = 80, int rows = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names: Escape, Enter, Up, F5, or the characters to type.
    void SendKeys(const std::string& keys);

    // The screen, one line per row, trailing blanks dropped.
    std::string Screen() const;
    std::vector<std::string> ScreenRows() const;
    // Waits until the screen satisfies the condition; false when it does
    // not within the bound, which only a hung program comes near.
    bool WaitForScreen(const std::function<bool(const std::string&)>& condition, int timeoutMilliseconds = 60000);
    bool WaitForText(const std::string& text) {
        return WaitForScreen([&](const std::string& screen) { return screen.find(text) != std::string::npos; });
    }

    // Waits until the program reads a line: a Linux program's terminal sends
    // keys unechoed until then. Under an emulator its console does the line
    // reading, and this returns at once.
    bool WaitForLineRead(int timeoutMilliseconds = 60000);

    // Types the keys, again and again until the screen satisfies the
    // condition, for keys that do nothing more once they have done their
    // work. KeyPressed drops what is pending when it reads a key's release,
    // as the Windows programs do; under Wine the release of the key before
    // can reach the program after the next key, which then goes with it, and
    // only the delivery's timing decides whether it does.
    bool SendKeysUntil(const std::string& keys, const std::function<bool(const std::string&)>& condition);

    // Waits for the program's end: its exit status, -1 when it does not end in time.
    int WaitForEnd(int timeoutMilliseconds = 60000);

private:
    std::string Tmux(const std::string& arguments) const;

    RegionalSettingsLock regionalSettings_;
    // Without settings a program would use the user's shared card: the
    // session gives it one of its own.
    TestSharedCard sharedCard_;
    std::string socket_;
    std::string errorsPath_;  // the program's standard error (Linux programs)
    int endStatus_ = 0;
};
