// The values of one sampling clock (the analog scan, or the counters) that
// wait on the card until the program reads them.
//
// Values are not stored: the card knows how many samples its clock has taken
// and, per reader (a channel in the list), which sample comes next, and makes
// the values when they are read. The buffer holds at most `capacity` values
// per reader; a reader that falls further behind overruns it, which stays
// reported until the measurement stops. So memory stays the same however long
// a measurement runs.
#pragma once

#include <cstdint>
#include <vector>

class SampleBuffer {
public:
    // firstSampleMicroseconds: when the first sample is taken (later than the
    // start while a trigger is awaited); never: no sample is ever taken.
    void Start(double ratePerSecond, std::int64_t firstSampleMicroseconds, bool never, std::uint32_t capacity,
               std::size_t readerCount);
    void Stop() { running_ = false; }
    // A measurement that waited for a trigger event takes its first sample then.
    void StartAt(std::int64_t firstSampleMicroseconds) {
        never_ = false;
        firstSampleMicroseconds_ = firstSampleMicroseconds;
    }
    bool IsRunning() const { return running_; }
    std::uint32_t Capacity() const { return capacity_; }

    std::uint64_t SamplesTaken(std::int64_t nowMicroseconds) const;
    std::uint64_t Waiting(std::size_t reader, std::int64_t nowMicroseconds) const;
    // True once any reader has fallen behind by more than the capacity.
    bool Overrun(std::int64_t nowMicroseconds);

    std::uint64_t& NextSample(std::size_t reader) { return nextSample_[reader]; }

private:
    bool running_ = false;
    bool never_ = false;
    bool overrun_ = false;
    double rate_ = 0.0;
    std::int64_t firstSampleMicroseconds_ = 0;
    std::uint32_t capacity_ = 0;
    std::vector<std::uint64_t> nextSample_;
};
