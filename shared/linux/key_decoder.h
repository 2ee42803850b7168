// Turns the bytes a terminal sends into keystrokes as the Windows console
// reports them: one character per key, 27 for ESC, 13 for Enter, 8 for
// Backspace, and 0 for cursor and function keys, which arrive as escape
// sequences and must never look like ESC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TerminalKeyDecoder {
public:
    // utf8: the terminal sends UTF-8; a character of the Windows Latin-1 code
    // page then becomes that code page's byte, any other character 0.
    explicit TerminalKeyDecoder(bool utf8) : utf8_(utf8) {}

    // Decodes the bytes and appends every complete keystroke to keys.
    void Feed(std::string_view bytes, std::string& keys);

    // True while the decoder holds the start of a sequence (an ESC above all)
    // that further bytes may complete.
    bool HoldsIncompleteSequence() const { return state_ != State::Ground; }

    // No further bytes came in time: a held ESC alone is the ESC key, a held
    // part of a longer sequence a key without a character.
    void Finish(std::string& keys);

    void Reset();

private:
    enum class State { Ground, Escape, ControlSequence, LinuxFunctionKey, SingleShift, Utf8 };

    void FeedByte(unsigned char byte, std::string& keys);

    bool utf8_;
    State state_ = State::Ground;
    std::uint32_t codePoint_ = 0;
    int continuationBytesMissing_ = 0;
};

// The Windows Latin-1 code page (1252): the byte for a Unicode code point,
// and the code point for a byte (U+FFFD for the five bytes it leaves undefined).
bool Cp1252FromCodePoint(std::uint32_t codePoint, unsigned char& byte);
std::uint32_t CodePointFromCp1252(unsigned char byte);
