/*
 * Writes the collected bytes in a loop, because a single write may take only some of them.
 */
#include "output_buffer.h"

#include <cerrno>

#include "console_io.h"

void OutputBuffer::Flush() {
    std::size_t written = 0;
    while (written < pending_.size()) {
        const std::ptrdiff_t count = writeChunk_(pending_.data() + written, pending_.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            // Kept before further calls can change errno.
            const int failure = errno;
            pending_.clear();  // the exit may flush again
            EndAfterConsoleFailure("write", failure);
        }
        written += static_cast<std::size_t>(count);
    }
    pending_.clear();
}
