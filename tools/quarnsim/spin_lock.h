// A spin lock of the panel's own, for a state that one thread writes and
// another copies: the Windows builds' threads model has no std::mutex, and
// such a state is held only while copied.
#pragma once

#include <atomic>

class SpinLock {
public:
    explicit SpinLock(std::atomic_flag& taken) : taken_(taken) {
        while (taken_.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinLock() { taken_.clear(std::memory_order_release); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

private:
    std::atomic_flag& taken_;
};
