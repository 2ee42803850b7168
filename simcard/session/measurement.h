// A measurement on one card as this process runs it: from ConfigMeasure (the
// waveforms of the listed inputs) through StartMeasure (the buffers, the
// trigger) to StopMeasure, the count queries and reads while it runs, and
// what they publish for the panel. It follows the card while it runs: a
// trigger event that the panel fires, a signal that the panel sets.
//
// Its set-up is the session's, which does not change while it runs; its
// counts and values are the card's own (its buffers, its inputs' waveforms,
// its counters and TTL lines) wherever the session's Scenario, which it asks
// first, scripts none. Every method answers with an error code of
// error_codes.h and writes only within the counts it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "card_clock.h"
#include "device_card.h"
#include "input_signals.h"
#include "measurement_setup.h"
#include "sample_buffer.h"
#include "scenario.h"
#include "settings.h"
#include "signals.h"
#include "spectrum_entries.h"

class Measurement {
public:
    Measurement(DeviceCard device, const MeasurementSetup& setup, const InputSignals& inputs, Scenario& scenario,
                SpectrumEntries& spectra, const SimulationSettings& settings, const CardClock& clock);

    bool Configured() const { return configured_; }
    bool Running() const { return running_; }
    // ConfigMeasure: the waveforms of the listed inputs, as they see their signals now.
    void Configure();
    // The lists or a rate changed: the waveforms no longer fit them.
    void SetUpChanged() { configured_ = false; }
    // What it is to measure, for the panel: it goes out with the taking of
    // the card, so that no reader sees the new owner with the old measurement.
    MeasurementPicture Picture() const;
    // StartMeasure, once the card is this process's: the buffers fill from
    // now, or from the trigger event on.
    void Start();
    void Stop();

    std::int32_t AnalogValuesReady(std::uint32_t& readyCount);
    std::int32_t CounterValuesReady(std::uint32_t& readyCount);
    std::int32_t ReadAnalog(std::int32_t channel, std::int32_t* raw, double* volts, std::uint32_t& count);
    std::int32_t ReadCounter(std::int32_t channel, std::int32_t* values, std::uint32_t& count);
    std::int32_t ReadTtl(std::uint32_t* values, std::uint32_t& count);
    std::int32_t ReadSpectrum(std::int32_t entryNumber, double* spectrum, std::int32_t& count);

private:
    void BuildWaveforms();
    // Takes a signal change into the running measurement, and a manual trigger event.
    void FollowDevice(std::int64_t now);
    // The card's own counts: what waits in its buffers.
    std::int32_t AnalogValuesWaiting(std::uint32_t& readyCount);
    std::int32_t CounterValuesWaiting(std::uint32_t& readyCount);
    // The whole scans that wait: the least any listed input has.
    std::uint64_t AnalogScansWaiting(std::int64_t now) const;
    std::int32_t ReadAnalogScans(std::int32_t* raw, double* volts, std::uint32_t& count);
    std::int32_t Overrun();
    // Whether the buffer has overrun: never one whose counts the scenario scripts.
    bool Overran(Scenario::Counts counts, SampleBuffer& buffer, std::int64_t now);
    // How many of the values wanted a read delivers while `waiting` wait:
    // all of them where the scenario scripts the counts, and no more than
    // it lets through.
    std::uint32_t Deliverable(Scenario::Reads read, std::uint32_t wanted, std::uint64_t waiting);
    // count values from firstSample on, written at every stride-th place.
    void AnalogValues(int channel, std::uint64_t firstSample, std::uint32_t count, std::size_t stride,
                      std::int32_t* raw, double* volts);
    void CounterValues(int counter, std::uint64_t firstSample, std::uint32_t count, std::int32_t* values);
    void TtlWords(std::uint64_t firstSample, std::uint32_t count, std::uint32_t* words);
    // What a read delivered, for the panel: the count, the latest volts, and
    // the volts themselves while someone watches.
    void PublishRead(int channel, const double* volts, std::uint32_t count, std::size_t stride,
                     std::uint64_t firstSample);
    // One reader of the analog buffer per listed input, and one for the TTL lines.
    std::size_t AnalogReaderCount() const;
    std::size_t TtlReader() const { return setup_.analogChannels.size(); }

    DeviceCard device_;
    const MeasurementSetup& setup_;
    const InputSignals& inputs_;
    Scenario& scenario_;
    SpectrumEntries& spectra_;            // the set-up's entries, fed by the reads
    const SimulationSettings& settings_;  // of this process: the buffer's size
    const CardClock& clock_;

    bool configured_ = false;
    bool running_ = false;
    std::uint32_t signalGenerationSeen_ = 0;
    std::array<AnalogWaveform, kAnalogInputCount> waveforms_;
    SampleBuffer analogBuffer_;
    SampleBuffer counterBuffer_;
    bool awaitingTriggerEvent_ = false;  // a manual trigger that has not come yet
    bool triggerPublished_ = false;      // the panel was told of a wait not yet over
    std::uint32_t triggerEventsSeen_ = 0;
    std::int64_t startMicroseconds_ = 0;
    std::int64_t firstSampleMicroseconds_ = 0;
    std::uint64_t valuesDelivered_ = 0;
    bool overrunPublished_ = false;
};
