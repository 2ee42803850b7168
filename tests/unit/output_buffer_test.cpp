// Standard output written whole, whatever part of it each write takes, and a
// failed write ends the program.
#include "output_buffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

namespace {

// What the platform would write: at most chunkSize bytes a time, after
// interruptions by a signal, or a failure.
std::string written;
// WriteChunk reads these three at namespace scope and they outlast a test, so SetUp sets them anew
// for each case.
std::size_t chunkSize = 1;
int interruptionsLeft = 0;
bool failing = false;

std::ptrdiff_t WriteChunk(const char* data, std::size_t size) {
    if (failing) {
        errno = ENOSPC;
        return -1;
    }
    // An interrupted call takes no data, so the same bytes must be offered again: with Writing{7,
    // 3} the first three calls fail before a byte goes out.
    if (interruptionsLeft > 0) {
        --interruptionsLeft;
        errno = EINTR;
        return -1;
    }
    const std::size_t count = size < chunkSize ? size : chunkSize;
    written.append(data, count);
    return static_cast<std::ptrdiff_t>(count);
}

struct Writing {
    std::size_t chunkSize;
    int interruptions;
};

void PrintTo(const Writing& writing, std::ostream* out) {
    *out << writing.chunkSize << " bytes a write, " << writing.interruptions << " interruptions";
}

class OutputBufferTest : public testing::TestWithParam<Writing> {
protected:
    void SetUp() override {
        written.clear();
        chunkSize = GetParam().chunkSize;
        interruptionsLeft = GetParam().interruptions;
        failing = false;
    }
};

TEST_P(OutputBufferTest, AFlushWritesEverythingCollectedOnce) {
    OutputBuffer output(WriteChunk);
    output.Append("\r  100 von 10000");
    output.Append(",  Volt: 1.23\r\n");
    EXPECT_EQ(written, "");
    output.Flush();
    EXPECT_EQ(written, "\r  100 von 10000,  Volt: 1.23\r\n");
    // More than the largest chunk but one: at 65536 bytes a write it takes two, 65536 and then
    // 34464.
    output.Append(std::string(100000, 'x'));
    output.Flush();
    // Nothing is left to write here; a repeat would push the size past 100031.
    output.Flush();
    EXPECT_EQ(written.size(), 31u + 100000u);
}

INSTANTIATE_TEST_SUITE_P(Chunks, OutputBufferTest,
                         testing::Values(Writing{1, 0}, Writing{7, 3}, Writing{65536, 1}, Writing{1 << 20, 0}),
                         [](const testing::TestParamInfo<Writing>& writing) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, hence "Of7BytesAfter3Interruptions".
                             return "Of" + std::to_string(writing.param.chunkSize) + "BytesAfter" +
                                    std::to_string(writing.param.interruptions) + "Interruptions";
                         });

TEST(OutputBufferDeathTest, AFailedWriteEndsTheProgramWithStatusTwo) {
    // EXPECT_EXIT runs the flush in a child process, so its exit leaves the test program alive.
    // The flag stays set here until a SetUp clears it.
    failing = true;
    OutputBuffer output(WriteChunk);
    output.Append("lost");
    EXPECT_EXIT(output.Flush(), testing::ExitedWithCode(2), "console write failed: ");
}

}  // namespace
