// Standard input read in chunks of any size: lines and characters come out
// whole whatever the chunks' borders.
#include "line_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the platform would read: the input, in chunks of at most chunkSize.
std::string input;
std::size_t position = 0;
std::size_t chunkSize = 1;

std::size_t ReadChunk(char* buffer, std::size_t capacity) {
    const std::size_t count = std::min({capacity, chunkSize, input.size() - position});
    std::memcpy(buffer, input.data() + position, count);
    position += count;
    return count;
}

class LineInputTest : public testing::TestWithParam<std::size_t> {
protected:
    LineInput Reading(const std::string& text) {
        input = text;
        position = 0;
        chunkSize = GetParam();
        return LineInput(ReadChunk);
    }
};

TEST_P(LineInputTest, LinesComeWithoutTheirLineEnds) {
    LineInput lines = Reading("first\r\n  blanks kept  \n\nlast without line end");
    std::string line;
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "  blanks kept  ");
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "last without line end");
    EXPECT_FALSE(lines.ReadLine(line)) << "the end of input";
    EXPECT_EQ(line, "");
}

// Enter on a console ends a line with CR LF: one typed alone is an empty
// line, wherever it stands; a CR inside a line is part of its text.
TEST_P(LineInputTest, EachLineEndEndsOneLine) {
    const struct {
        const char* input;
        std::vector<std::string> lines;
    } kCases[] = {
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"\n\r\n", {"", ""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\nQV2-104233\r\n", {"", "QV2-104233"}},
        {"\r\r\n", {"\r"}},
        {"a\rb\r\n", {"a\rb"}},
    };
    for (const auto& example : kCases) {
        LineInput lines = Reading(example.input);
        std::vector<std::string> read;
        for (std::string line; lines.ReadLine(line);) read.push_back(line);
        EXPECT_EQ(read, example.lines) << testing::PrintToString(std::string(example.input));
    }
}

TEST_P(LineInputTest, ACharacterLeavesTheRestOfItsLineForTheNextRead) {
    LineInput lines = Reading("xyz\nnext\n");
    char character = 0;
    ASSERT_TRUE(lines.ReadCharacter(character));
    EXPECT_EQ(character, 'x');
    std::string line;
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "yz");
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "next");
    EXPECT_FALSE(lines.ReadCharacter(character));
}

TEST_P(LineInputTest, ALineOfAMegabyteIsOneLine) {
    const std::string megabyte(1 << 20, '7');
    LineInput lines = Reading(megabyte + "\n\n");
    std::string line;
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, megabyte);
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "");
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, LineInputTest, testing::Values(1, 3, 4096, 65536));

}  // namespace
