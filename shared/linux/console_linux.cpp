// Keyboard events, screen and pauses on a Linux terminal.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>

#include "console_platform.h"
#include "key_decoder.h"
#include "terminal.h"

namespace platform {
namespace {

// How long a lone ESC may wait for the rest of an escape sequence.
constexpr int kEscapeSequenceWaitMilliseconds = 25;

std::deque<InputRecord> pendingEvents;

TerminalKeyDecoder& Decoder() {
    static TerminalKeyDecoder decoder(terminal::LocaleUsesUtf8());
    return decoder;
}

void QueueKeystrokes(const std::string& keys) {
    for (const char key : keys) {
        // Each keystroke is a key press and a key release, as on the console.
        pendingEvents.push_back(InputRecord{true, true, key});
        pendingEvents.push_back(InputRecord{true, false, key});
    }
}

// Takes what the user has typed so far, without waiting, except for the
// moment a terminal needs to send the rest of an escape sequence.
void TakeTypedKeys() {
    std::string keys;
    char bytes[256];
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count > 0) {
            Decoder().Feed(std::string_view(bytes, static_cast<std::size_t>(count)), keys);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (!Decoder().HoldsIncompleteSequence()) break;
        struct pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, kEscapeSequenceWaitMilliseconds) <= 0 || (input.revents & POLLIN) == 0) {
            Decoder().Finish(keys);
            break;
        }
    }
    QueueKeystrokes(keys);
}

}  // namespace

bool GetNumberOfInputEvents(std::uint32_t& eventCount) {
    if (!terminal::StandardInputIsTerminal()) return false;
    terminal::UseKeyPollingMode();
    // The terminal is read only once the events of the last keystroke are
    // taken: a key typed while the program paused then comes after the
    // release that ends the key before it, not into the queue that release
    // discards, as on the console where the release comes when the finger
    // leaves the key.
    if (pendingEvents.empty()) TakeTypedKeys();
    eventCount = static_cast<std::uint32_t>(pendingEvents.size());
    return true;
}

void ReadInputRecord(InputRecord& record, std::uint32_t& recordsRead) {
    recordsRead = 0;
    if (pendingEvents.empty()) return;
    record = pendingEvents.front();
    pendingEvents.pop_front();
    recordsRead = 1;
}

void FlushInputEvents() {
    pendingEvents.clear();
    Decoder().Reset();
}

void FillOutputCharacterFromTopLeft(char character, std::uint32_t cellCount) {
    if (!terminal::StandardOutputIsTerminal()) return;
    constexpr std::uint32_t kColumns = 80;
    std::string drawing =
        "\x1b"
        "7";  // keep the cursor where it is
    for (std::uint32_t row = 0; row * kColumns < cellCount; ++row) {
        const std::uint32_t cells = std::min(kColumns, cellCount - row * kColumns);
        drawing += "\x1b[" + std::to_string(row + 1) + ";1H";
        if (character == ' ') {
            drawing += "\x1b[" + std::to_string(cells) + "X";  // erase without moving, so nothing wraps
        } else {
            drawing.append(cells, character);
        }
    }
    drawing +=
        "\x1b"
        "8";
    WriteOutput(drawing);
    FlushOutput();
}

void SetCursorPosition(int column, int row) {
    if (!terminal::StandardOutputIsTerminal()) return;
    WriteOutput("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H");
    FlushOutput();
}

void BeforeReadingInput(bool) {}

void Sleep(std::uint32_t milliseconds) {
    struct timespec remaining = {static_cast<time_t>(milliseconds / 1000),
                                 static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
