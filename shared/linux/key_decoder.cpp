/*
 * Decodes terminal input one byte at a time with a state machine, so a sequence split over several
 * Feed calls gives the same keys as one that arrives whole. FeedByte first offers the byte to the
 * sequence in progress; a byte that does not belong to it drops to the ground handling below the
 * switch. Finish settles what is still held when nothing more comes. The two code page functions
 * read one table in opposite directions, and the decoder needs the first of them for UTF-8 input.
 */
#include "key_decoder.h"

namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr char kEscapeKey = 27;
constexpr char kEnterKey = 13;
constexpr char kBackspaceKey = 8;
// Appended like any other character, so keys can contain NULs and its length, not a terminator,
// tells where it ends.
constexpr char kKeyWithoutCharacter = 0;

// Code points of the bytes 0x80 to 0x9F in code page 1252; 0 where it has none.
constexpr std::uint32_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7e; }
bool IsParameterOrIntermediateByte(unsigned char byte) { return byte >= 0x20 && byte <= 0x3f; }

}  // namespace

bool Cp1252FromCodePoint(std::uint32_t codePoint, unsigned char& byte) {
    // In these ranges the code page equals Unicode. Code points 0x80 to 0x9f match no table entry,
    // so they return false and leave byte untouched.
    if (codePoint < 0x80 || (codePoint >= 0xa0 && codePoint <= 0xff)) {
        byte = static_cast<unsigned char>(codePoint);
        return true;
    }
    for (unsigned index = 0; index < 32; ++index) {
        if (kCp1252High[index] != 0 && kCp1252High[index] == codePoint) {
            byte = static_cast<unsigned char>(0x80 + index);
            return true;
        }
    }
    return false;
}

std::uint32_t CodePointFromCp1252(unsigned char byte) {
    if (byte < 0x80 || byte >= 0xa0) return byte;
    const std::uint32_t codePoint = kCp1252High[byte - 0x80];
    return codePoint != 0 ? codePoint : 0xFFFD;
}

void TerminalKeyDecoder::Feed(std::string_view bytes, std::string& keys) {
    for (const char byte : bytes) FeedByte(static_cast<unsigned char>(byte), keys);
}

void TerminalKeyDecoder::FeedByte(unsigned char byte, std::string& keys) {
    switch (state_) {
        case State::Ground: break;
        case State::Escape:
            if (byte == '[') {
                state_ = State::ControlSequence;
                codePoint_ = 0;  // counts the bytes after "ESC ["
                return;
            }
            if (byte == 'O') {
                state_ = State::SingleShift;
                return;
            }
            // Anything else: the ESC stood alone, and the byte is a key of its own.
            keys += kEscapeKey;
            // The byte still goes through the ground handling: ESC ESC adds one 27 and holds the
            // second ESC.
            state_ = State::Ground;
            break;
        case State::ControlSequence:
            if (byte == '[' && codePoint_ == 0) {  // "ESC [ [ A": function keys of the Linux console
                state_ = State::LinuxFunctionKey;
                return;
            }
            // Once a byte is counted, a later '[' is an ordinary final byte.
            ++codePoint_;
            if (IsParameterOrIntermediateByte(byte)) return;
            keys += kKeyWithoutCharacter;
            state_ = State::Ground;
            if (IsFinalByte(byte)) return;
            break;  // a broken sequence: the byte starts afresh
        case State::LinuxFunctionKey:
        case State::SingleShift:
            // Only the single shift skips such bytes; after "ESC [ [" the next byte settles the
            // key at once.
            if (state_ == State::SingleShift && IsParameterOrIntermediateByte(byte)) return;
            keys += kKeyWithoutCharacter;
            state_ = State::Ground;
            if (IsFinalByte(byte)) return;
            break;
        case State::Utf8:
            if ((byte & 0xc0) == 0x80) {
                // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC,
                // which becomes byte 0x80.
                codePoint_ = (codePoint_ << 6) | (byte & 0x3f);
                if (--continuationBytesMissing_ > 0) return;
                unsigned char character = 0;
                keys +=
                    Cp1252FromCodePoint(codePoint_, character) ? static_cast<char>(character) : kKeyWithoutCharacter;
                state_ = State::Ground;
                return;
            }
            keys += kKeyWithoutCharacter;  // a broken character
            state_ = State::Ground;
            break;
    }

    // Ground: a byte that is not part of a sequence.
    if (byte == kEscape) {
        state_ = State::Escape;
    } else if (byte == '\r' || byte == '\n') {
        keys += kEnterKey;
    } else if (byte == 0x7f) {
        keys += kBackspaceKey;
    } else if (utf8_ && byte >= 0xc2 && byte <= 0xf4) {
        state_ = State::Utf8;
        continuationBytesMissing_ = byte >= 0xf0 ? 3 : byte >= 0xe0 ? 2 : 1;
        codePoint_ = byte & (byte >= 0xf0 ? 0x07u : byte >= 0xe0 ? 0x0fu : 0x1fu);
    } else {
        // With utf8_ set, this also passes on bytes that cannot start a character, such as a stray
        // continuation byte.
        keys += static_cast<char>(byte);
    }
}

void TerminalKeyDecoder::Finish(std::string& keys) {
    if (state_ == State::Escape) {
        keys += kEscapeKey;
    } else if (state_ != State::Ground) {
        keys += kKeyWithoutCharacter;
    }
    state_ = State::Ground;
}

// Drops a held sequence without a key, unlike Finish. The other fields may stay stale, as entering
// a state that uses them sets them.
void TerminalKeyDecoder::Reset() { state_ = State::Ground; }
