// A program on a real pseudo-terminal, typed at and read as a person would.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_shared_card.h"

class PtySession {
public:
    // outputStopped: the program starts as after Ctrl-S, so that its first
    // write waits until ResumeOutput. rows: the terminal's height (80 columns).
    // startSettings: changes the terminal's settings before the program
    // starts, as an stty in the shell before it would.
    PtySession(const std::string& program, const std::map<std::string, std::string>& environment,
               bool outputStopped = false, unsigned short rows = 24,
               const std::function<void(struct termios&)>& startSettings = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // The terminal's settings before the program changed anything.
    const struct termios& SettingsAtStart() const { return settingsAtStart_; }
    struct termios CurrentSettings() const;

    // Waits until the terminal has the settings: a program changes them only
    // when it next reads, just after the text before that read has appeared.
    bool WaitForSettings(const struct termios& expected, int timeoutMilliseconds = 20000);

    void Type(const std::string& bytes);
    // Ctrl-S and Ctrl-Q, done at once rather than typed: a program's next
    // write waits until the output goes on, which holds it at a known place.
    void StopOutput();
    void ResumeOutput();
    void Signal(int signalNumber);

    // Reads the output until it holds text after position `from`; false when
    // it does not come within the time (a generous bound for a hung program).
    bool WaitFor(const std::string& text, std::size_t from = 0, int timeoutMilliseconds = 20000);
    // Reads the output until done() holds, so that the program never waits
    // on a full terminal meanwhile; false when it does not within the time.
    bool ReadUntil(const std::function<bool()>& done, int timeoutMilliseconds = 20000);
    // What the program wrote, as it wrote it: the terminal's own line-end
    // translation (a line feed goes out as CR LF) taken back.
    std::string Output() const;

    // Waits for the end of the program: its exit status, or minus the signal
    // that ended it; -1000 when it does not end in time.
    int WaitForEnd(int timeoutMilliseconds = 20000);

private:
    // Without settings a program would use the user's shared card: the
    // session gives it one of its own.
    TestSharedCard sharedCard_;
    void ReadAvailable(int timeoutMilliseconds);

    pid_t child_ = -1;
    int master_ = -1;
    int slave_ = -1;  // kept open, so the terminal outlives the program
    struct termios settingsAtStart_ {};
    std::string output_;
    bool ended_ = false;
    int endStatus_ = 0;
};

bool SameTerminalSettings(const struct termios& a, const struct termios& b);

// Ends a streaming program as its user does: Esc, then Enter at its finish
// prompt, which it shows with the terminal's settings given back; it must
// end with status 0.
void EndWithEscAndEnter(PtySession& program);
