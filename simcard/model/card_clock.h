// The card's time in microseconds. Real: a monotonic clock since the library
// was loaded. Virtual: time stands still except that every library call moves
// it on by a fixed step, so a test run is quick and the same every time.
#pragma once

#include <chrono>
#include <cstdint>

class CardClock {
public:
    CardClock() : origin_(std::chrono::steady_clock::now()) {}

    void UseVirtualTime(std::int64_t microsecondsPerCall) {
        virtual_ = true;
        step_ = microsecondsPerCall;
    }
    bool IsVirtual() const { return virtual_; }

    void OnLibraryCall() {
        if (virtual_) virtualNow_ += step_;
    }

    // A time of the system's monotonic clock (in microseconds, as every
    // process sees it) in the card's time; with the virtual clock: now.
    std::int64_t FromSystemMicroseconds(std::int64_t systemMicroseconds) const {
        if (virtual_) return virtualNow_;
        return systemMicroseconds -
               std::chrono::duration_cast<std::chrono::microseconds>(origin_.time_since_epoch()).count();
    }

    std::int64_t NowMicroseconds() const {
        if (virtual_) return virtualNow_;
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point origin_;
    bool virtual_ = false;
    std::int64_t step_ = 0;
    std::int64_t virtualNow_ = 0;
};
