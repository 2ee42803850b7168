/*
 * Keeps a session's spectrum entries and passes values in and magnitudes out. Add returns the
 * index of the new entry and Read takes the same index, so a number holds until Clear empties the
 * list. Record feeds delivered values to the entries of their channel, from which Read later has
 * magnitudes written.
 */
#include "spectrum_entries.h"

#include <cmath>

#include "card_numbers.h"
#include "error_codes.h"

std::int32_t SpectrumEntries::Check(const std::array<std::int32_t, 6>& settings, double scale) {
    const std::int32_t channel = settings[0];
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    for (std::size_t index = 1; index < settings.size(); ++index) {
        if (settings[index] != 0) return kInvalidSetting;
    }
    if (!std::isfinite(scale) || scale <= 0.0) return kInvalidSetting;
    return kSuccess;
}

// Only settings[0] and the scale are kept and neither is tested here, so Check has to come first.
std::int32_t SpectrumEntries::Add(const std::array<std::int32_t, 6>& settings, double scale) {
    entries_.emplace_back(settings[0], scale);
    return static_cast<std::int32_t>(entries_.size() - 1);
}

void SpectrumEntries::Restart() {
    for (SpectrumEntry& entry : entries_) entry.Restart();
}

void SpectrumEntries::Record(int channel, const double* volts, std::uint32_t count, std::size_t stride) {
    for (SpectrumEntry& entry : entries_) {
        if (entry.Channel() == channel) entry.Record(volts, count, stride);
    }
}

std::int32_t SpectrumEntries::Read(std::int32_t entryNumber, double* spectrum, std::int32_t& count,
                                   Scenario& scenario) const {
    // Tested before LimitDelivery, so that a wrong number uses up none of the scripted spectrum
    // counts.
    if (entryNumber < 0 || static_cast<std::size_t>(entryNumber) >= entries_.size()) return kNoSpectrumEntry;
    // The scenario's magnitudes, where it scripts them, else the transform's.
    const std::uint32_t capacity = scenario.LimitDelivery(Scenario::Reads::Spectrum, static_cast<std::uint32_t>(count));
    count = static_cast<std::int32_t>(
        entries_[static_cast<std::size_t>(entryNumber)].Read(spectrum, capacity, scenario.SpectrumValues()));
    return kSuccess;
}
