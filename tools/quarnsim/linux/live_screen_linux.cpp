// The watch screen on a Linux terminal: the alternate screen, the cursor
// hidden, keys read as they come. The terminal layer of the programs keeps
// the terminal's settings and puts them back at exit; the screen and the
// cursor are put back here, also when a signal ends the view.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "key_decoder.h"
#include "live_screen.h"
#include "terminal.h"

namespace live_screen {
namespace {

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";
constexpr unsigned char kEndOfTransmission = 4;  // Ctrl-D, the end of input on a terminal

volatile sig_atomic_t endingSignal = 0;
bool screenEntered = false;

void NoteEndingSignal(int signalNumber) { endingSignal = signalNumber; }

void WriteAll(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;  // a terminal that has gone: nothing more to show
        written += static_cast<std::size_t>(count);
    }
}

void LeaveScreen() {
    if (!screenEntered) return;
    screenEntered = false;
    WriteAll(kLeaveScreen);
}

int ScreenRows() {
    std::size_t rows = 0, columns = 0;
    ScreenSize(rows, columns);
    return static_cast<int>(rows);
}

}  // namespace

void ScreenSize(std::size_t& rows, std::size_t& columns) {
    struct winsize size {};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    rows = known && size.ws_row > 0 ? size.ws_row : 24;
    columns = known && size.ws_col > 0 ? size.ws_col : 80;
}

namespace {

bool IsEndKey(char key) { return key == 'q' || key == 'Q' || key == 27 || key == 3 || key == kEndOfTransmission; }

}  // namespace

bool Begin(std::string& error) {
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
        error = "watch needs a terminal (use status to print the state once)";
        return false;
    }
    terminal::Prepare();
    // The view ends on these signals as on q: the loop sees them at once
    // (the wait is a poll, which they interrupt) and puts everything back.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = NoteEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction previous;
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(signalNumber, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    terminal::UseKeyPollingMode();
    screenEntered = true;
    std::atexit(LeaveScreen);
    WriteAll(kEnterScreen);
    return true;
}

void Draw(const std::vector<std::string>& lines) {
    const std::size_t rows = static_cast<std::size_t>(ScreenRows());
    std::string screen = "\x1b[H";
    for (std::size_t row = 0; row < lines.size() && row < rows; ++row) {
        if (row > 0) screen += "\r\n";
        screen += lines[row] + "\x1b[K";
    }
    screen += "\x1b[J";
    WriteAll(screen);
}

bool ShowsBlockCharacters() { return terminal::LocaleUsesUtf8(); }

bool WaitForEnd(unsigned milliseconds) {
    static TerminalKeyDecoder decoder(terminal::LocaleUsesUtf8());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (endingSignal == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        // A held ESC waits briefly for the rest of its sequence.
        const int wait = decoder.HoldsIncompleteSequence() ? 25 : static_cast<int>(std::max<long long>(left, 0));
        struct pollfd input = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, wait);
        std::string keys;
        if (ready == 0 && decoder.HoldsIncompleteSequence()) {
            decoder.Finish(keys);
        } else if (ready > 0) {
            char bytes[64];
            const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
            if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) return true;  // the end of input
            if (count > 0) decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(count)), keys);
        } else if (ready < 0 && errno != EINTR) {
            return true;
        }
        for (const char key : keys) {
            if (IsEndKey(key)) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
    }
    return true;
}

void End() {
    LeaveScreen();
    if (endingSignal != 0) {
        // The terminal's settings come back through the terminal layer's exit
        // handler; the parent still learns which signal ended the program.
        std::exit(128 + endingSignal);
    }
}

}  // namespace live_screen
