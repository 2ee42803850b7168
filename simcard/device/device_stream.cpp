#include "device_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "process_identity.h"
#include "race_exempt.h"

// 16-byte stores of four floats where the compiler may use SSE2: always on
// 64-bit x86; the 32-bit builds (i686) have no SSE unless asked for it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QUARN_RING_STORES_SSE2 1
#endif

namespace {

constexpr std::uint64_t kRingMask = kAreaStreamWords - 1;
static_assert((kAreaStreamWords & kRingMask) == 0, "the ring's length is a power of two");
static_assert(sizeof(std::atomic<std::uint64_t>) == sizeof(std::uint64_t), "the ring's words are their bytes alone");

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

// The one function that writes the ring's words with plain stores, 16 bytes
// (four values) at a time where the values run in a row: the widest atomic
// store the C++ memory model has is of 64 bits, and those cost the owner more
// than copying the values it delivers. Plain stores are safe here as a
// seqlock's data are: the reservation is stored and fenced before the first
// of them and the publication released after the last, and a reader trusts
// no word it copied until it has looked at the reservation again after an
// acquire fence, dropping every record the owner may have been writing over
// meanwhile (StreamReader::Take). ThreadSanitizer would report the stores as
// races with the readers' copies, which that makes harmless; so this function
// alone is exempt from it, and its stores must stay in it (a function of
// their own would be checked again).
QUARN_NO_THREAD_SANITIZE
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
    // A reader that sees any of the stores below sees the reservation too.
    std::atomic_thread_fence(std::memory_order_release);
    const std::uint32_t measurement = record_.measurement.load(std::memory_order_relaxed);
    record_.words[start & kRingMask].store(Header(measurement, channel, count), std::memory_order_relaxed);
    record_.words[(start + 1) & kRingMask].store(firstSample, std::memory_order_relaxed);
    // The volts as floats, two to a word: the whole pairs in a run up to the
    // ring's end and a run on from its start, then an odd last value with a
    // zero beside it. The conversion goes straight into the ring: a buffer
    // of floats between them would cost a load per word that waits for the
    // buffer's stores.
    unsigned char* const ring = reinterpret_cast<unsigned char*>(record_.words);
    constexpr std::size_t kWordBytes = sizeof(std::uint64_t);
    const std::uint64_t firstWord = start + kHeaderWords;
    const std::uint32_t pairs = count / 2;
    const std::uint32_t beforeTheEnd =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(pairs, kAreaStreamWords - (firstWord & kRingMask)));
    const std::uint32_t runs[2] = {beforeTheEnd, pairs - beforeTheEnd};
    unsigned char* out = ring + static_cast<std::size_t>(firstWord & kRingMask) * kWordBytes;
    const double* in = volts;
    for (const std::uint32_t runWords : runs) {
        unsigned char* const runEnd = out + std::size_t{runWords} * kWordBytes;
        if (stride == 1) {
            // A pair first where the run starts half way into 16 bytes: a
            // store across two cache lines costs about two.
            if (reinterpret_cast<std::uintptr_t>(out) % 16 != 0 && out < runEnd) {
                const float two[2] = {static_cast<float>(in[0]), static_cast<float>(in[1])};
                std::memcpy(out, two, sizeof two);
                out += kWordBytes;
                in += 2;
            }
            for (; runEnd - out >= 32; out += 32, in += 8) {
#ifdef QUARN_RING_STORES_SSE2
                const __m128 first = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(in)), _mm_cvtpd_ps(_mm_loadu_pd(in + 2)));
                const __m128 second =
                    _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(in + 4)), _mm_cvtpd_ps(_mm_loadu_pd(in + 6)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_castps_si128(first));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_castps_si128(second));
#else
                float eight[8];
                for (int index = 0; index < 8; ++index) eight[index] = static_cast<float>(in[index]);
                std::memcpy(out, eight, sizeof eight);
#endif
            }
        }
        for (; out < runEnd; out += kWordBytes, in += 2 * stride) {
            const float two[2] = {static_cast<float>(in[0]), static_cast<float>(in[stride])};
            std::memcpy(out, two, sizeof two);
        }
        out = ring;
    }
    if (count % 2 != 0) {
        const float last[2] = {static_cast<float>(in[0]), 0.0f};
        std::memcpy(ring + static_cast<std::size_t>((firstWord + pairs) & kRingMask) * kWordBytes, last, sizeof last);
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
