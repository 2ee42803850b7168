/*
 * Moves doubles and texts in and out of the area's 64-bit atomics and gives the range of cards in
 * use. The loads and stores of values are relaxed: each word arrives whole, but fields that belong
 * together need the record's counters around them.
 */
#include "device_area.h"

#include <algorithm>
#include <cstring>

AreaCardRange AreaCards(DeviceArea& area) {
    // The clamp keeps a count beyond the array from leading readers past its end.
    const auto count = std::min<std::uint32_t>(area.cardCount.load(std::memory_order_acquire), kDeviceAreaCards);
    return {area.cards, area.cards + count};
}

// Copies the bytes, as reading a double through an integer pointer would be undefined.
std::uint64_t BitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double DoubleOf(std::uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double LoadDouble(const std::atomic<std::uint64_t>& bits) { return DoubleOf(bits.load(std::memory_order_relaxed)); }

void StoreDouble(std::atomic<std::uint64_t>& bits, double value) {
    bits.store(BitsOf(value), std::memory_order_relaxed);
}

void StoreTextWords(std::atomic<std::uint64_t>* words, std::size_t wordCount, std::string_view value) {
    // One byte is kept for the NUL: 4 words hold 31 characters.
    const std::size_t room = wordCount * 8 - 1;
    const std::size_t length = value.size() < room ? value.size() : room;
    for (std::size_t word = 0; word < wordCount; ++word) {
        unsigned char bytes[8] = {};
        for (std::size_t at = 0; at < 8; ++at) {
            const std::size_t index = word * 8 + at;
            if (index < length) bytes[at] = static_cast<unsigned char>(value[index]);
        }
        std::uint64_t packed = 0;
        std::memcpy(&packed, bytes, sizeof packed);
        // Words past the text are written as zeros, so nothing of a longer earlier text remains.
        words[word].store(packed, std::memory_order_relaxed);
    }
}

std::string LoadTextWords(const std::atomic<std::uint64_t>* words, std::size_t wordCount) {
    std::string text;
    for (std::size_t word = 0; word < wordCount; ++word) {
        const std::uint64_t packed = words[word].load(std::memory_order_relaxed);
        char bytes[8];
        std::memcpy(bytes, &packed, sizeof bytes);
        for (const char byte : bytes) {
            if (byte == '\0') return text;
            text += byte;
        }
    }
    // A text without its NUL (a corrupt area): cut at the room's last byte.
    if (!text.empty()) text.pop_back();
    return text;
}
