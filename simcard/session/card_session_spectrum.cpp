// The spectrum extension: its entries watch inputs that a measurement reads.
#include "card_session.h"

// Bit 0 tells whether the spectrum extension is present; the other bits stay 0.
std::uint32_t CardSession::ExtensionFlags() const { return settings_.spectrumExtension ? 1u : 0u; }

// The settings are checked before the state of the card, so invalid ones are reported even while a
// measurement runs. The entry number is written only on success.
std::int32_t CardSession::AddSpectrumEntry(const std::array<std::int32_t, 6>& settings, double scale,
                                           std::int32_t& entryNumber) {
    if (!settings_.spectrumExtension) return kExtensionMissing;
    if (const std::int32_t invalid = SpectrumEntries::Check(settings, scale); invalid != kSuccess) return invalid;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    entryNumber = spectrumEntries_.Add(settings, scale);
    return kSuccess;
}

std::int32_t CardSession::ReadSpectrum(std::int32_t entryNumber, double* spectrum, std::int32_t& count) {
    if (!settings_.spectrumExtension) return kExtensionMissing;
    if (!measuring_) return kMeasurementNotStarted;
    return spectrumEntries_.Read(entryNumber, spectrum, count, scenario_);
}

// Called by the analog reads with the values they deliver, so an entry sees only what the program
// has read. The stride picks one channel out of interleaved scans.
void CardSession::RecordForSpectra(int channel, const double* volts, std::uint32_t count, std::size_t stride) {
    spectrumEntries_.Record(channel, volts, count, stride);
}
