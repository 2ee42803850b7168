// The card's own values: the counts of its buffers, the waveforms of the
// inputs, the counters' and TTL lines' values by sample, the spectrum's
// transform and the pins' states in the card's record.
#pragma once

#include "device_card.h"
#include "measurement_setup.h"
#include "value_source.h"

class SignalModelSource : public ValueSource {
public:
    SignalModelSource(DeviceCard device, const MeasurementSetup& setup) : device_(device), setup_(setup) {}

    std::int32_t ValuesReady(Clock clock, std::uint32_t& ready, const CardCount& card) override;
    bool Overran(Clock clock, SampleBuffer& buffer, std::int64_t nowMicroseconds) override;
    std::uint32_t Deliverable(Read read, std::uint32_t wanted, std::uint64_t waiting) override;

    void AnalogValues(int input, const AnalogWaveform& waveform, std::uint64_t firstSample, std::uint32_t count,
                      std::size_t stride, std::int32_t* raw, double* volts) override;
    void CounterValues(int counter, std::uint64_t firstSample, std::uint32_t count, std::int32_t* values) override;
    void TtlWords(std::uint64_t firstSample, std::uint32_t count, std::uint32_t* words) override;
    std::uint32_t SpectrumMagnitudes(const SpectrumEntry& entry, double* spectrum, std::uint32_t capacity) override;

    bool GivesSequence(int input) const override;
    double SingleVoltage(int input, const AnalogSignal& signal, double seconds) override;
    std::int32_t PinState(int pin) override;

private:
    DeviceCard device_;
    const MeasurementSetup& setup_;
};
