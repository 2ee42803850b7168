/*
 * Serves characters and lines from one buffer whose bytes before start_ are already taken; both
 * reads fetch another chunk only when the unread bytes cannot answer them.
 */
#include "line_input.h"

namespace {
constexpr std::size_t kChunkSize = 65536;
}  // namespace

bool LineInput::ReadMore() {
    if (ended_) return false;
    // Erasing waits until taken bytes fill at least half, which limits copying: of 100 bytes, 50
    // taken are erased, 49 stay.
    if (start_ > 0 && start_ * 2 >= pending_.size()) {  // keep the buffer from growing with what was taken
        pending_.erase(0, start_);
        start_ = 0;
    }
    char chunk[kChunkSize];
    const std::size_t count = readChunk_(chunk, sizeof chunk);
    if (count == 0) {
        ended_ = true;
        return false;
    }
    pending_.append(chunk, count);
    return true;
}

bool LineInput::ReadCharacter(char& character) {
    if (start_ == pending_.size() && !ReadMore()) return false;
    character = pending_[start_++];
    return true;
}

bool LineInput::ReadLine(std::string& line) {
    line.clear();
    std::size_t searchFrom = start_;
    for (;;) {
        const std::size_t lineEnd = pending_.find('\n', searchFrom);
        if (lineEnd != std::string::npos) {
            std::size_t textEnd = lineEnd;
            // The bound keeps an empty line from testing a byte already taken.
            if (textEnd > start_ && pending_[textEnd - 1] == '\r') --textEnd;
            line.assign(pending_, start_, textEnd - start_);
            start_ = lineEnd + 1;
            return true;
        }
        const std::size_t alreadySearched = pending_.size() - start_;
        if (!ReadMore()) {
            const bool readSomething = start_ < pending_.size();
            line.assign(pending_, start_, std::string::npos);
            start_ = pending_.size();
            return readSomething;
        }
        // ReadMore may have moved start_ to 0, so the position is rebuilt from the searched count.
        searchFrom = start_ + alreadySearched;
    }
}
