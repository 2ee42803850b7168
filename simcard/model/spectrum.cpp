#include "spectrum.h"

#include <algorithm>
#include <complex>

#include <kissfft.hh>

std::vector<double> AmplitudeSpectrum(const std::vector<double>& values) {
    // One plan for every transform; kissfft only reads it.
    static const kissfft<double> transform(kSpectrumLength, false);
    std::vector<std::complex<double>> input(values.begin(), values.end());
    input.resize(kSpectrumLength);
    std::vector<std::complex<double>> output(kSpectrumLength);
    transform.transform(input.data(), output.data());

    std::vector<double> magnitudes(kSpectrumPositions);
    const double length = static_cast<double>(kSpectrumLength);
    for (std::size_t position = 0; position < kSpectrumPositions; ++position) {
        // Every position but the mean and the highest has its mirror above
        // half the length: the two together make the sine's amplitude.
        const bool mirrored = position != 0 && position != kSpectrumLength / 2;
        magnitudes[position] = std::abs(output[position]) * (mirrored ? 2.0 : 1.0) / length;
    }
    return magnitudes;
}

SpectrumEntry::SpectrumEntry(int channel, double scale)
    : channel_(channel), scale_(scale), latest_(kSpectrumLength, 0.0) {}

void SpectrumEntry::Restart() {
    next_ = 0;
    recorded_ = 0;
}

void SpectrumEntry::Record(const double* volts, std::uint32_t count, std::size_t stride) {
    // More than a ring's worth: only the last kSpectrumLength values stay.
    const std::uint32_t skipped = count > kSpectrumLength ? count - static_cast<std::uint32_t>(kSpectrumLength) : 0;
    for (std::uint32_t index = skipped; index < count; ++index) {
        latest_[next_] = volts[index * stride];
        next_ = (next_ + 1) % kSpectrumLength;
    }
    recorded_ += count;
}

std::uint32_t SpectrumEntry::Read(double* spectrum, std::uint32_t capacity, const std::vector<double>& scripted) const {
    std::vector<double> magnitudes;
    if (!scripted.empty()) {
        magnitudes = scripted;
        magnitudes.resize(std::max(kSpectrumPositions, scripted.size()), 0.0);
    } else {
        if (recorded_ < kSpectrumLength) return 0;
        // Oldest first: the ring's values from the next place on.
        std::vector<double> values(latest_.begin() + static_cast<std::ptrdiff_t>(next_), latest_.end());
        values.insert(values.end(), latest_.begin(), latest_.begin() + static_cast<std::ptrdiff_t>(next_));
        magnitudes = AmplitudeSpectrum(values);
        for (double& magnitude : magnitudes) magnitude *= scale_;
    }
    const auto delivered = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, magnitudes.size()));
    std::copy(magnitudes.begin(), magnitudes.begin() + delivered, spectrum);
    return delivered;
}
