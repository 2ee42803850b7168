/*
 * Serves a pin's reads from its script when it has one and otherwise from the state last written,
 * so a scripted pin accepts writes that its reads never show.
 */
#include "digital_pins.h"

#include <algorithm>

#include "error_codes.h"

namespace {
bool IsPin(std::int32_t pin) { return pin >= 0 && pin < kTtlLineCount; }
}  // namespace

std::int32_t DigitalPins::Read(std::int32_t pin, std::int32_t& state) {
    if (!IsPin(pin)) return kInvalidChannel;
    const auto index = static_cast<std::size_t>(pin);
    const std::vector<std::int32_t>& scripted = settings_[index].readStates;
    if (!scripted.empty()) {
        // The last entry repeats once the script runs out: {0, 1} reads as 0, 1, 1.
        state = scripted[std::min(reads_[index], scripted.size() - 1)];
        ++reads_[index];
        return kSuccess;
    }
    state = states_[index];
    return kSuccess;
}

std::int32_t DigitalPins::Write(std::int32_t pin, std::int32_t state) {
    if (!IsPin(pin)) return kInvalidChannel;
    const auto index = static_cast<std::size_t>(pin);
    if (settings_[index].directionFixed) return kPinDirectionFixed;
    states_[index] = state != 0 ? 1 : 0;
    return kSuccess;
}
