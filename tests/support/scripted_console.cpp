// The console group of the platform for scenario tests: key presses come from
// a script instead of a keyboard, and pauses and screen changes are not
// carried out but written to the library's call trace, in order with the
// library calls.
//
// QUARNTEST_KEYS holds the script, words separated by blanks:
//   @N        the events that follow arrive just before the N-th keyboard poll
//   key:C     a key press and its release, C the character code (27 is ESC)
//   down:C    a key press alone;  up:C  a key release alone
//   mouse     an event that is not a key
//   limit:N   after N polls the program is ended with exit status 3
//   log:reads every wait for input is noted in the trace, ReadLine() for a
//             line, ReadCharacter() for a character
// The limit (1000000 polls unless given) ends a program that a test has
// left waiting for a key that never comes.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "console_platform.h"

namespace platform {
namespace {

class KeyScript {
public:
    KeyScript() {
        if (const char* tracePath = std::getenv("QUARNSIM_TRACE"); tracePath != nullptr && *tracePath != '\0') {
            trace_ = std::fopen(tracePath, "ab");
        }
        const char* script = std::getenv("QUARNTEST_KEYS");
        std::string words = script != nullptr ? script : "";
        std::size_t at = 0;
        std::uint32_t poll = 1;
        while ((at = words.find_first_not_of(' ', at)) != std::string::npos) {
            const std::size_t end = std::min(words.find(' ', at), words.size());
            const std::string word = words.substr(at, end - at);
            at = end;
            if (word[0] == '@') {
                poll = static_cast<std::uint32_t>(std::stoul(word.substr(1)));
            } else if (word.rfind("limit:", 0) == 0) {
                pollLimit_ = static_cast<std::uint32_t>(std::stoul(word.substr(6)));
            } else if (word == "log:reads") {
                logReads_ = true;
            } else if (word == "mouse") {
                arrivals_[poll].push_back(InputRecord{false, false, 0});
            } else {
                const std::size_t colon = word.find(':');
                const std::string kind = word.substr(0, colon);
                const char character = static_cast<char>(std::stoi(word.substr(colon + 1)));
                if (kind == "key" || kind == "down") arrivals_[poll].push_back(InputRecord{true, true, character});
                if (kind == "key" || kind == "up") arrivals_[poll].push_back(InputRecord{true, false, character});
                if (kind != "key" && kind != "down" && kind != "up") {
                    std::fprintf(stderr, "QUARNTEST_KEYS: unknown word %s\n", word.c_str());
                    std::exit(3);
                }
            }
        }
    }

    // One keyboard poll: the events due now join the queue.
    void Poll() {
        ++polls_;
        if (polls_ > pollLimit_) {
            std::fprintf(stderr, "QUARNTEST_KEYS: limit of %u polls reached\n", pollLimit_);
            std::exit(3);
        }
        const auto due = arrivals_.find(polls_);
        if (due != arrivals_.end()) pending_.insert(pending_.end(), due->second.begin(), due->second.end());
    }

    std::deque<InputRecord>& Pending() { return pending_; }
    bool LogsReads() const { return logReads_; }

    void Trace(const std::string& line) {
        if (trace_ == nullptr) return;
        std::fprintf(trace_, "%s\n", line.c_str());
        std::fflush(trace_);
    }

private:
    std::map<std::uint32_t, std::vector<InputRecord>> arrivals_;
    std::deque<InputRecord> pending_;
    std::uint32_t polls_ = 0;
    std::uint32_t pollLimit_ = 1000000;
    bool logReads_ = false;
    std::FILE* trace_ = nullptr;
};

KeyScript& Script() {
    static KeyScript script;
    return script;
}

}  // namespace

bool GetNumberOfInputEvents(std::uint32_t& eventCount) {
    Script().Poll();
    eventCount = static_cast<std::uint32_t>(Script().Pending().size());
    return true;
}

void ReadInputRecord(InputRecord& record, std::uint32_t& recordsRead) {
    recordsRead = 0;
    if (Script().Pending().empty()) return;
    record = Script().Pending().front();
    Script().Pending().pop_front();
    recordsRead = 1;
}

void FlushInputEvents() { Script().Pending().clear(); }

void FillOutputCharacterFromTopLeft(char character, std::uint32_t cellCount) {
    Script().Trace("FillConsoleOutputCharacterA('" + std::string(1, character) + "', " + std::to_string(cellCount) +
                   ")");
}

void SetCursorPosition(int column, int row) {
    Script().Trace("SetConsoleCursorPosition(" + std::to_string(column) + ", " + std::to_string(row) + ")");
}

void Sleep(std::uint32_t milliseconds) { Script().Trace("Sleep(" + std::to_string(milliseconds) + ")"); }

void BeforeReadingInput(bool wholeLine) {
    if (Script().LogsReads()) Script().Trace(wholeLine ? "ReadLine()" : "ReadCharacter()");
}

}  // namespace platform
