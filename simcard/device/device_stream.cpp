#include "device_stream.h"

#include <algorithm>
#include <cstring>

#include "process_identity.h"

namespace {

constexpr std::uint64_t kRingMask = kAreaStreamWords - 1;
static_assert((kAreaStreamWords & kRingMask) == 0, "the ring's length is a power of two");

// A record's header: a NaN of a pattern that no delivered value has (the
// card delivers finite volts only), so that a reader that fell behind finds
// the next record's start; then the measurement's low byte, the channel and
// the count of values.
constexpr std::uint64_t kHeaderTag = 0xfff4;
constexpr int kTagShift = 48;
constexpr std::uint32_t kHeaderWords = 2;  // the header and the first sample's number
// A read larger than the ring publishes its newest values only: a reader
// sees the gap in the sample numbers.
constexpr std::uint32_t kLargestRecord = kAreaStreamWords;  // values, two to a word
// A reader renews its watch four times a lease.
constexpr std::int64_t kRenewEveryMicroseconds = kStreamLeaseMicroseconds / 4;

std::uint64_t Header(std::uint32_t measurement, int channel, std::uint32_t count) {
    return kHeaderTag << kTagShift | std::uint64_t{measurement & 0xffu} << 40 |
           std::uint64_t{static_cast<std::uint32_t>(channel) & 0xffu} << 32 | count;
}

// The header's parts, when the word is one whose record ends by end.
bool ParseHeader(std::uint64_t word, std::uint64_t at, std::uint64_t end, StreamBlock& block, std::uint32_t& count) {
    if (word >> kTagShift != kHeaderTag) return false;
    count = static_cast<std::uint32_t>(word);
    block.channel = static_cast<int>((word >> 32) & 0xffu);
    block.measurement = static_cast<std::uint8_t>(word >> 40);
    return block.channel < kAreaAnalogInputs && count > 0 && count <= kLargestRecord &&
           at + kHeaderWords + (count + 1) / 2 <= end;
}

// Two volts as floats in one word, the first at the word's lower address.
std::uint64_t TwoFloats(double first, double second) {
    const float values[2] = {static_cast<float>(first), static_cast<float>(second)};
    std::uint64_t word = 0;
    std::memcpy(&word, values, sizeof word);
    return word;
}

// Words of two values each, from every stride-th of volts, into consecutive
// words of the ring, converted on the way: a buffer of floats between them
// would cost a load per word that waits for the buffer's stores. Only relaxed
// stores: the publication's counts order them. Four words a turn, so that
// the loop's own work stays small beside the stores.
void StoreValuePairs(std::atomic<std::uint64_t>* words, std::uint32_t wordCount, const double* volts,
                     std::size_t stride) {
    std::uint32_t word = 0;
    if (stride == 1) {
        for (; word + 4 <= wordCount; word += 4) {
            const double* in = volts + std::size_t{word} * 2;
            const std::uint64_t first = TwoFloats(in[0], in[1]);
            const std::uint64_t second = TwoFloats(in[2], in[3]);
            const std::uint64_t third = TwoFloats(in[4], in[5]);
            const std::uint64_t fourth = TwoFloats(in[6], in[7]);
            words[word].store(first, std::memory_order_relaxed);
            words[word + 1].store(second, std::memory_order_relaxed);
            words[word + 2].store(third, std::memory_order_relaxed);
            words[word + 3].store(fourth, std::memory_order_relaxed);
        }
    }
    for (; word < wordCount; ++word) {
        const double* in = volts + std::size_t{word} * 2 * stride;
        words[word].store(TwoFloats(in[0], in[stride]), std::memory_order_relaxed);
    }
}

}  // namespace

void DeviceStream::Watch(std::int64_t leaseMicroseconds) {
    const std::int64_t until = SystemMonotonicMicroseconds() + leaseMicroseconds;
    std::int64_t current = record_.watchedUntil.load(std::memory_order_relaxed);
    while (current < until && !record_.watchedUntil.compare_exchange_weak(current, until, std::memory_order_relaxed)) {
    }
}

bool DeviceStream::Watched() const {
    const std::int64_t until = record_.watchedUntil.load(std::memory_order_relaxed);
    return until != 0 && SystemMonotonicMicroseconds() <= until;
}

void DeviceStream::PublishWatched(int channel, const double* volts, std::uint32_t count, std::size_t stride,
                                  std::uint64_t firstSample) {
    std::int64_t until = record_.watchedUntil.load(std::memory_order_relaxed);
    if (SystemMonotonicMicroseconds() > until) {
        // The last lease has ended: off, so that the next reads take one load
        // again. A watcher that renewed meanwhile keeps its newer lease.
        record_.watchedUntil.compare_exchange_strong(until, 0, std::memory_order_relaxed);
        return;
    }
    if (count == 0) return;
    if (count > kLargestRecord) {
        const std::uint32_t skipped = count - kLargestRecord;
        volts += std::size_t{skipped} * stride;
        firstSample += skipped;
        count = kLargestRecord;
    }
    // Only the owner writes: the counts are its own to move on.
    const std::uint64_t start = record_.published.load(std::memory_order_relaxed);
    const std::uint64_t end = start + kHeaderWords + (count + 1) / 2;
    record_.reserved.store(end, std::memory_order_relaxed);
    // A reader that sees any of the words below sees the reservation too.
    std::atomic_thread_fence(std::memory_order_release);
    const std::uint32_t measurement = record_.measurement.load(std::memory_order_relaxed);
    record_.words[start & kRingMask].store(Header(measurement, channel, count), std::memory_order_relaxed);
    record_.words[(start + 1) & kRingMask].store(firstSample, std::memory_order_relaxed);
    // The volts as floats, two to a word: half the stores of doubles. The
    // whole pairs in the ring's words up to its end and on from its start,
    // then an odd last value with a zero beside it.
    const std::uint64_t firstWord = start + kHeaderWords;
    const std::uint32_t pairs = count / 2;
    const std::uint32_t beforeTheEnd =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(pairs, kAreaStreamWords - (firstWord & kRingMask)));
    StoreValuePairs(record_.words + (firstWord & kRingMask), beforeTheEnd, volts, stride);
    StoreValuePairs(record_.words, pairs - beforeTheEnd, volts + std::size_t{beforeTheEnd} * 2 * stride, stride);
    if (count % 2 != 0) {
        record_.words[(firstWord + pairs) & kRingMask].store(TwoFloats(volts[std::size_t{count - 1} * stride], 0.0),
                                                             std::memory_order_relaxed);
    }
    record_.published.store(end, std::memory_order_release);
}

StreamReader::StreamReader(AreaStream& record)
    : record_(record), next_(record.published.load(std::memory_order_acquire)) {
    DeviceStream(record_).Watch();
    watchRenewed_ = SystemMonotonicMicroseconds();
}

void StreamReader::Take(std::vector<StreamBlock>& blocks, bool& lost) {
    const std::int64_t now = SystemMonotonicMicroseconds();
    if (now - watchRenewed_ >= kRenewEveryMicroseconds) {
        DeviceStream(record_).Watch();
        watchRenewed_ = now;
    }
    const std::uint64_t end = record_.published.load(std::memory_order_acquire);
    if (end <= next_) {
        next_ = end;  // nothing new (or an area that went back: from its end on)
        return;
    }
    std::uint64_t from = next_;
    bool resync = false;
    if (end - from > kAreaStreamWords) {
        from = end - kAreaStreamWords;
        resync = true;
    }
    copied_.resize(static_cast<std::size_t>(end - from));
    for (std::uint64_t at = from; at < end; ++at) {
        copied_[static_cast<std::size_t>(at - from)] = record_.words[at & kRingMask].load(std::memory_order_relaxed);
    }
    // Words below the owner's reservation less the ring may have been
    // overwritten while they were copied.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t reserved = record_.reserved.load(std::memory_order_relaxed);
    const std::uint64_t firstWhole = reserved > kAreaStreamWords ? reserved - kAreaStreamWords : 0;
    std::uint64_t at = from;
    if (firstWhole > at) {
        at = firstWhole;
        resync = true;
    }
    lost = lost || resync;
    next_ = end;
    const auto word = [&](std::uint64_t position) { return copied_[static_cast<std::size_t>(position - from)]; };
    while (at < end) {
        StreamBlock block;
        std::uint32_t count = 0;
        if (!ParseHeader(word(at), at, end, block, count)) {
            // After a gap, the next record's start; in step, a corrupt ring:
            // nothing more of it.
            if (!resync) {
                lost = true;
                return;
            }
            ++at;
            continue;
        }
        resync = false;
        block.firstSample = word(at + 1);
        block.volts.resize(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            const std::uint64_t pair = word(at + kHeaderWords + index / 2);
            float value = 0.0f;
            std::memcpy(&value, reinterpret_cast<const char*>(&pair) + (index % 2) * sizeof value, sizeof value);
            block.volts[index] = value;
        }
        blocks.push_back(std::move(block));
        at += kHeaderWords + (count + 1) / 2;
    }
}
