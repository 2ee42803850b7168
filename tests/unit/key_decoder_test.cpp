/*
 * Feeds terminal bytes to TerminalKeyDecoder and compares the characters it appends to a string,
 * one for each key. A key without a character, such as an arrow, gives a 0 byte; other characters
 * arrive as Windows-1252 bytes. Feed may hold back an unfinished sequence until more bytes come,
 * and Finish settles what is still held once the terminal is quiet. The table tests go through
 * both, the tests on pieces look at the state between calls to Feed, and the last ones check the
 * code page mapping by itself.
 */
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <ostream>

namespace {

using namespace std::string_literals;

// One row of the table: bytes sent in a single Feed, and the keys expected after Finish. With utf8
// false each byte is a key of its own.
struct DecoderCase {
    const char* what;
    std::string bytes;
    std::string keys;  // after the terminal has gone quiet
    bool utf8;
};

// GoogleTest finds this by its name and uses it to print the parameter, so a failure names the key
// instead of showing raw bytes.
void PrintTo(const DecoderCase& decoderCase, std::ostream* out) { *out << decoderCase.what; }

class TerminalKeyDecoderTest : public testing::TestWithParam<DecoderCase> {};

TEST_P(TerminalKeyDecoderTest, DecodesKeysAsTheConsoleReportsThem) {
    TerminalKeyDecoder decoder(GetParam().utf8);
    std::string keys;
    decoder.Feed(GetParam().bytes, keys);
    // Without this call a lone ESC or a character cut short at the end of the bytes would stay
    // held and never reach keys.
    decoder.Finish(keys);
    EXPECT_EQ(keys, GetParam().keys) << GetParam().what;
}

// Expected texts with a 0 byte need the s suffix: as a plain literal "\0" would become an empty
// string. Example: e2 82 ac carries the bits 2, 02 and 2c, together U+20AC, which the code page
// has at 0x80. A broken sequence gives one 0, and the byte that broke it is decoded afresh, so c3
// followed by x gives 0 and then x.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TerminalKeyDecoderTest,
    testing::Values(
        DecoderCase{"a letter", "a", "a", true}, DecoderCase{"a digit", "7", "7", true},
        DecoderCase{"a lone ESC", "\x1b", "\x1b", true}, DecoderCase{"two ESC keys", "\x1b\x1b", "\x1b\x1b", true},
        DecoderCase{"ESC and then a letter", "\x1bx", "\x1bx", true}, DecoderCase{"cursor up", "\x1b[A", "\0"s, true},
        DecoderCase{"cursor up in application mode", "\x1bOA", "\0"s, true}, DecoderCase{"F1", "\x1bOP", "\0"s, true},
        DecoderCase{"F5", "\x1b[15~", "\0"s, true}, DecoderCase{"Ctrl and cursor right", "\x1b[1;5C", "\0"s, true},
        DecoderCase{"F1 of the Linux console", "\x1b[[A", "\0"s, true},
        DecoderCase{"an unfinished sequence", "\x1b[", "\0"s, true},
        DecoderCase{"a key, then ESC", "\x1b[B\x1b", "\0\x1b"s, true},
        DecoderCase{"a sequence broken by ESC", "\x1b[1\x1b", "\0\x1b"s, true},
        DecoderCase{"Enter as carriage return", "\r", "\r", true}, DecoderCase{"Enter as line feed", "\n", "\r", true},
        DecoderCase{"Backspace", "\x7f", "\b", true}, DecoderCase{"a-umlaut in UTF-8", "\xc3\xa4", "\xe4", true},
        DecoderCase{"the euro sign in UTF-8", "\xe2\x82\xac", "\x80", true},
        DecoderCase{"a character outside the code page", "\xf0\x9f\x98\x80", "\0"s, true},
        DecoderCase{"a broken UTF-8 character", "\xc3x", "\0x"s, true},
        DecoderCase{"bytes of an 8-bit terminal", "\xc3\xa4", "\xc3\xa4", false},
        // The edges of the code page and of each length of UTF-8: two bytes
        // from U+0080 (not in the code page) and U+00A0 to U+00FF (the page's
        // upper half) and U+0100 (beyond it); three bytes from U+0800, with
        // U+201A the page's 0x82; four bytes up to U+10FFFF.
        DecoderCase{"U+0080, the lowest of two bytes", "\xc2\x80", "\0"s, true},
        DecoderCase{"U+00A0", "\xc2\xa0", "\xa0", true}, DecoderCase{"U+00FF", "\xc3\xbf", "\xff", true},
        DecoderCase{"U+0100", "\xc4\x80", "\0"s, true},
        DecoderCase{"U+02DC, the small tilde", "\xcb\x9c", "\x98", true},
        DecoderCase{"U+07FF, the highest of two bytes", "\xdf\xbf", "\0"s, true},
        DecoderCase{"U+0800, the lowest of three bytes", "\xe0\xa0\x80", "\0"s, true},
        DecoderCase{"U+201A", "\xe2\x80\x9a", "\x82", true},
        DecoderCase{"U+FFFF, the highest of three bytes", "\xef\xbf\xbf", "\0"s, true},
        DecoderCase{"U+10000, the lowest of four bytes", "\xf0\x90\x80\x80", "\0"s, true},
        DecoderCase{"U+10FFFF, the highest of four bytes", "\xf4\x8f\xbf\xbf", "\0"s, true},
        DecoderCase{"four bytes, then a letter", "\xf0\x9f\x98\x80z", "\0z"s, true},
        DecoderCase{"three bytes cut short at the end", "\xe2\x82", "\0"s, true},
        DecoderCase{"four bytes cut short by a letter", "\xf0\x9f\x98z", "\0z"s, true}));

TEST(TerminalKeyDecoderPieces, CharacterSplitAcrossReadsIsStillOneKey) {
    // Splits after bytes 1 and 2 cut the three-byte euro sign; a split after byte 3 falls between
    // the two characters.
    for (std::size_t split = 1; split < 4; ++split) {
        TerminalKeyDecoder decoder(true);
        std::string keys;
        // Two literals, because a hex escape runs on over every hex digit: written in one piece,
        // the a would join \xac.
        const std::string euroThenA =
            "\xe2\x82\xac"
            "a";
        decoder.Feed(euroThenA.substr(0, split), keys);
        // After three bytes the euro sign is complete, so only the shorter splits must leave
        // something held.
        EXPECT_TRUE(split == 3 || decoder.HoldsIncompleteSequence()) << split;
        decoder.Feed(euroThenA.substr(split), keys);
        EXPECT_EQ(keys,
                  "\x80"
                  "a")
            << "split after byte " << split;
    }
}

TEST(TerminalKeyDecoderPieces, SequenceSplitAcrossReadsIsStillOneKey) {
    TerminalKeyDecoder decoder(true);
    std::string keys;
    decoder.Feed("\x1b", keys);
    // An ESC at the end of a read may be the key itself or the start of a sequence, so no key is
    // reported yet.
    EXPECT_TRUE(decoder.HoldsIncompleteSequence());
    EXPECT_EQ(keys, "");
    decoder.Feed("[", keys);
    decoder.Feed("D", keys);
    EXPECT_FALSE(decoder.HoldsIncompleteSequence());
    EXPECT_EQ(keys, "\0"s);
}

TEST(TerminalKeyDecoderPieces, ResetForgetsAHeldEscape) {
    TerminalKeyDecoder decoder(true);
    std::string keys;
    decoder.Feed("\x1b", keys);
    decoder.Reset();
    // Had the ESC survived the reset, it would come out ahead of this A.
    decoder.Feed("A", keys);
    EXPECT_EQ(keys, "A");
}

TEST(Cp1252, MapsBytesAndCodePointsBothWays) {
    EXPECT_EQ(CodePointFromCp1252(0xe4), 0xe4u);
    EXPECT_EQ(CodePointFromCp1252(0x80), 0x20acu);
    EXPECT_EQ(CodePointFromCp1252(0x9f), 0x178u);
    // An undefined byte maps to U+FFFD, the Unicode replacement character.
    EXPECT_EQ(CodePointFromCp1252(0x81), 0xfffdu) << "undefined in the code page";
    unsigned char byte = 0;
    ASSERT_TRUE(Cp1252FromCodePoint(0x2122, byte));
    EXPECT_EQ(byte, 0x99);
    EXPECT_FALSE(Cp1252FromCodePoint(0x4e00, byte));
    // In this range byte and code point are equal, so each value must survive the way there and
    // back.
    for (unsigned value = 0xa0; value <= 0xff; ++value) {
        ASSERT_TRUE(Cp1252FromCodePoint(CodePointFromCp1252(static_cast<unsigned char>(value)), byte));
        EXPECT_EQ(byte, value);
    }
}

TEST(Cp1252, CodePointsAtTheEdgesOfTheSharedRanges) {
    struct Case {
        std::uint32_t codePoint;
        bool inCodePage;
    };
    // ASCII and Latin-1 from 0xA0 are the same bytes; the C1 controls between
    // and the code points after 0xFF are not in the code page.
    const Case cases[] = {
        {0x7f, true}, {0x80, false}, {0x9f, false}, {0xa0, true}, {0xff, true}, {0x100, false},
    };
    for (const Case& c : cases) {
        unsigned char byte = 0;
        EXPECT_EQ(Cp1252FromCodePoint(c.codePoint, byte), c.inCodePage) << std::hex << c.codePoint;
        if (c.inCodePage) {
            // Every code point of the table that is in the code page keeps its value as its byte;
            // the byte is compared only then, after a successful conversion.
            EXPECT_EQ(byte, c.codePoint) << std::hex << c.codePoint;
        }
    }
}

}  // namespace
