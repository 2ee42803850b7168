// The values a measurement delivers, published through the card's record for
// those who watch: the panel's page, its watch screen and its recorder. A
// watcher announces itself with a lease that it renews while it watches, so
// that a watcher killed in any way stops the publication when its lease ends.
// While a lease runs, the owner of the measurement copies the volts of every
// read into the card's ring (AreaStream), after a header word and the number
// of the read's first sample; readers copy the ring out and tell from its
// counts what was overwritten before they came to it.
//
// The owner's side takes no lock and makes no system call: one relaxed load
// per read while nobody watches; while someone does, a look at the
// monotonic clock (no system call where the system reads it in user space,
// as Linux and Windows do) and the values written into the ring as a
// seqlock writes its data, with plain stores of 16 bytes between the
// publication's counts (device_stream.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device_area.h"
#include "stream_block.h"

// How long a watcher's announcement holds; a watcher renews it well before.
constexpr std::int64_t kStreamLeaseMicroseconds = 2000000;

class DeviceStream {
public:
    explicit DeviceStream(AreaStream& record) : record_(record) {}

    // The owner, after a read: the volts it delivered of a channel, every
    // stride-th value, their first one the channel's sample firstSample.
    void Publish(int channel, const double* volts, std::uint32_t count, std::size_t stride, std::uint64_t firstSample) {
        if (record_.watchedUntil.load(std::memory_order_relaxed) == 0) return;
        PublishWatched(channel, volts, count, stride, firstSample);
    }

    // A watcher: publication on for the lease from now, unless another
    // watcher's lease runs longer.
    void Watch(std::int64_t leaseMicroseconds = kStreamLeaseMicroseconds);
    bool Watched() const;

private:
    void PublishWatched(int channel, const double* volts, std::uint32_t count, std::size_t stride,
                        std::uint64_t firstSample);

    AreaStream& record_;
};

// Takes what the owner publishes from its construction on, and keeps the
// publication on while it does.
class StreamReader {
public:
    explicit StreamReader(AreaStream& record);

    // The blocks published since the last call, oldest first. lost: values
    // were overwritten before this reader came to them (it fell behind by
    // more than the ring); it goes on with the oldest whole block left.
    void Take(std::vector<StreamBlock>& blocks, bool& lost);

private:
    AreaStream& record_;
    std::uint64_t next_;             // the next word to read, a record's start
    std::int64_t watchRenewed_ = 0;  // system monotonic microseconds
    std::vector<std::uint64_t> copied_;
};
