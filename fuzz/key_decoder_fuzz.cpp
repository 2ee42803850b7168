// Fuzzes the terminal layer's key decoder. The input picks keystrokes (lone
// ESC keys, cursor and function keys, other bytes) and how the terminal's
// bytes are split into reads; the decoder must give back exactly the keys:
// 27 for every lone ESC, 0 for every cursor or function key, never an ESC for
// one. Raw byte streams must simply never crash it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "key_decoder.h"

namespace {

const char* const kFunctionKeys[] = {
    "\x1b[A",  "\x1b[B",  "\x1b[C",  "\x1b[D",   "\x1bOA",   "\x1bOP",    "\x1bOQ",    "\x1b[H",  "\x1b[F",
    "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[15~", "\x1b[24~", "\x1b[1;5C", "\x1b[1;2A", "\x1b[[A", "\x1b[[E",
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool utf8 = (data[0] & 1) != 0;

    if ((data[0] & 2) != 0) {
        // Any bytes at all, fed one by one: no crash, at most one key per byte.
        TerminalKeyDecoder decoder(utf8);
        std::string keys;
        for (std::size_t at = 1; at < size; ++at) {
            decoder.Feed(std::string(1, static_cast<char>(data[at])), keys);
            if ((data[at] & 0x40) != 0 && at % 3 == 0) decoder.Finish(keys);
        }
        decoder.Finish(keys);
        Check(keys.size() <= size);
        return 0;
    }

    // Keystrokes, each as the bytes a terminal sends; a lone ESC is followed by
    // a pause (the read ends there) so that it cannot start a sequence.
    struct Read {
        std::string bytes;
        bool pauseAfter = false;  // the terminal goes quiet: a held ESC is a key
    };
    std::vector<Read> reads(1);
    std::string expected;
    for (std::size_t at = 1; at + 1 < size; at += 2) {
        const std::uint8_t choice = data[at];
        const std::uint8_t detail = data[at + 1];
        if (choice % 4 == 0) {
            reads.back().bytes += '\x1b';
            reads.back().pauseAfter = true;
            reads.emplace_back();
            expected += '\x1b';
        } else if (choice % 4 == 1) {
            const std::string key = kFunctionKeys[detail % (sizeof kFunctionKeys / sizeof kFunctionKeys[0])];
            // The key's bytes may come in two reads.
            const std::size_t split = detail % key.size();
            reads.back().bytes += key.substr(0, split);
            if (split > 0 && (choice & 0x10) != 0) reads.emplace_back();
            reads.back().bytes += key.substr(split);
            expected += '\0';
        } else {
            const char printable = static_cast<char>(0x20 + detail % 0x5f);  // a blank up to '~'
            reads.back().bytes += printable;
            expected += printable;
        }
        if ((choice & 0x20) != 0) reads.emplace_back();
    }

    TerminalKeyDecoder decoder(utf8);
    std::string keys;
    for (const Read& read : reads) {
        decoder.Feed(read.bytes, keys);
        if (read.pauseAfter) decoder.Finish(keys);
    }
    decoder.Finish(keys);
    Check(keys == expected);
    return 0;
}
