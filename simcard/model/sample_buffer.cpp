/*
 * Derives from the elapsed time how many samples a clock has taken, and from that how far each
 * reader lags. Start comes first: it sets the rate and the number of readers, and a reader's index
 * must lie below that number.
 */
#include "sample_buffer.h"

#include <cmath>

void SampleBuffer::Start(double ratePerSecond, std::int64_t firstSampleMicroseconds, bool never, std::uint32_t capacity,
                         std::size_t readerCount) {
    running_ = true;
    never_ = never;
    overrun_ = false;
    rate_ = ratePerSecond;
    firstSampleMicroseconds_ = firstSampleMicroseconds;
    capacity_ = capacity;
    nextSample_.assign(readerCount, 0);
}

std::uint64_t SampleBuffer::SamplesTaken(std::int64_t nowMicroseconds) const {
    if (!running_ || never_ || nowMicroseconds < firstSampleMicroseconds_) return 0;
    // Whole seconds and the rest apart, so that the count is exact for whole
    // rates and nothing overflows however long the measurement runs.
    const auto elapsed = static_cast<std::uint64_t>(nowMicroseconds - firstSampleMicroseconds_);
    const std::uint64_t seconds = elapsed / 1000000;
    const std::uint64_t microseconds = elapsed % 1000000;
    const double wholeRate = std::floor(rate_);
    if (wholeRate == rate_) {
        const auto rate = static_cast<std::uint64_t>(rate_);
        // At 3 per second, 2.5 s give 2 * 3 + 500000 * 3 / 1000000 = 7 samples.
        return seconds * rate + microseconds * rate / 1000000;
    }
    return static_cast<std::uint64_t>(
        std::floor((static_cast<long double>(seconds) * 1e6L + microseconds) * static_cast<long double>(rate_) / 1e6L));
}

std::uint64_t SampleBuffer::Waiting(std::size_t reader, std::int64_t nowMicroseconds) const {
    const std::uint64_t taken = SamplesTaken(nowMicroseconds);
    const std::uint64_t next = nextSample_[reader];
    // A stopped clock counts 0 samples, less than a reader may have read, and the unsigned
    // difference would wrap.
    return taken > next ? taken - next : 0;
}

bool SampleBuffer::Overrun(std::int64_t nowMicroseconds) {
    // Reading the backlog away does not clear the flag; Start does.
    if (overrun_) return true;
    for (std::size_t reader = 0; reader < nextSample_.size(); ++reader) {
        if (Waiting(reader, nowMicroseconds) > capacity_) overrun_ = true;
    }
    return overrun_;
}
