// A test's scenario in the card's place: the counts, deliveries, values,
// magnitudes and pin states that it scripts, and the card's own model for
// everything it leaves alone. Scripted counts stand in for the buffer: a
// read then delivers what it asks for, and nothing overruns.
#pragma once

#include "scenario.h"
#include "signal_model_source.h"

class ScenarioSource : public ValueSource {
public:
    ScenarioSource(const SimulationSettings& settings, DeviceCard device, const MeasurementSetup& setup)
        : scenario_(settings), card_(device, setup) {}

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
    Scenario scenario_;
    SignalModelSource card_;
};
