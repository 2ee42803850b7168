// One simulated card: its channel lists, rates, measurement and outputs.
//
// Every method answers with an error code of error_codes.h and writes only
// through the references and within the counts it is given; the export layer
// has already checked the pointers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "analog_outputs.h"
#include "card_clock.h"
#include "digital_pins.h"
#include "sample_buffer.h"
#include "settings.h"
#include "signals.h"
#include "spectrum.h"

// Set up the lists and rates, then call ConfigMeasure, StartMeasure, the reads and StopMeasure in
// that order. Reads before the start answer with an error, while single voltages, pins and outputs
// work at any time.
class Card {
public:
    Card(const CardIdentity& identity, const SimulationSettings& settings, const CardClock& clock);

    const CardIdentity& Identity() const { return identity_; }

    // Channel lists and the measurement.
    std::int32_t ClearAllChannelLists();
    std::int32_t AddAnalogChannel(std::int32_t channel);
    std::int32_t AddCounterChannel(std::int32_t channel);
    std::int32_t SetCounterMode(std::int32_t channel, CounterMode mode);
    std::int32_t AddTtlChannel(std::int32_t channel);
    std::int32_t SetAnalogRate(double ratePerSecond);
    std::int32_t SetCounterRate(double ratePerSecond);
    std::int32_t ConfigCard(std::int32_t startMode, std::int32_t setting2, std::int32_t setting3,
                            std::int32_t setting4);
    std::int32_t SetStreamingMode(bool streaming);
    std::int32_t ConfigMeasure();
    std::int32_t StartMeasure();
    std::int32_t StopMeasure();

    // Streaming reads.
    std::int32_t AnalogValuesReady(std::uint32_t& readyCount);
    std::int32_t CounterValuesReady(std::uint32_t& readyCount);
    // In streaming mode both arrays need room for count values of all channels together, not per
    // channel.
    std::int32_t ReadAnalog(std::int32_t channel, std::int32_t* raw, double* volts, std::uint32_t& count);
    std::int32_t ReadCounter(std::int32_t channel, std::int32_t* values, std::uint32_t& count);
    std::int32_t ReadTtl(std::uint32_t* values, std::uint32_t& count);

    // The spectrum extension.
    std::uint32_t ExtensionFlags() const;
    std::int32_t AddSpectrumEntry(const std::array<std::int32_t, 6>& settings, double scale, std::int32_t& entryNumber);
    std::int32_t ReadSpectrum(std::int32_t entryNumber, double* spectrum, std::int32_t& count);

    // Single values, input modes, pins, outputs.
    std::int32_t ReadSingleVoltage(std::int32_t channel, double& volts);
    std::int32_t SetInputMode(std::int32_t channel, std::int32_t mode);
    std::int32_t ResetInputModes();
    std::int32_t ReadPin(std::int32_t pin, std::int32_t& state);
    std::int32_t WritePin(std::int32_t pin, std::int32_t state);
    std::int32_t WriteAnalogOutput(std::int32_t channel, double volts);

private:
    // Successive scripted counts: the n-th call takes the n-th, the last stays.
    struct ScriptCursor {
        std::size_t next = 0;
        std::uint32_t Take(const CountScript& script) {
            // The script must hold at least one count, which the callers check first. The counts 5
            // and 3 give 5, 3, 3 and so on.
            const std::uint32_t count = script[std::min(next, script.size() - 1)];
            ++next;
            return count;
        }
    };

    // A script of ready counts takes the place of the clock: overruns are not checked then, and
    // reads are not held to the waiting samples. It covers the TTL lines too.
    bool AnalogSupplyScripted() const { return !settings_.analogReadyCounts.empty(); }
    bool CounterSupplyScripted() const { return !settings_.counterReadyCounts.empty(); }
    std::size_t AnalogReaderCount() const { return analogList_.size() + (ttlLineMask_ != 0 ? 1 : 0); }
    // The TTL reader comes after the analog ones: with 2 analog channels it is reader 2. The
    // number holds during a measurement because the lists cannot change then.
    std::size_t TtlReader() const { return analogList_.size(); }
    std::int32_t ReadAnalogScans(std::int32_t* raw, double* volts, std::uint32_t& count);
    AnalogSignal EffectiveSignal(int channel) const;
    std::uint32_t Deliverable(std::uint32_t wanted, std::uint64_t waiting, bool supplyScripted,
                              const CountScript& deliveries, ScriptCursor& cursor);
    void RecordForSpectra(int channel, const double* volts, std::uint32_t count, std::size_t stride);

    CardIdentity identity_;
    // Scripts, sequences and signals are looked up here at each read, not copied.
    const SimulationSettings& settings_;
    const CardClock& clock_;

    // In the order of adding and without duplicates; the index is the reader number.
    std::vector<int> analogList_;
    std::vector<int> counterList_;
    std::uint32_t ttlLineMask_ = 0;
    std::array<CounterMode, kCounterCount> counterModes_{};
    double analogRate_ = 1000.0;
    double counterRate_ = 1000.0;
    bool externalTrigger_ = false;
    bool streamingMode_ = false;
    // Set by ConfigMeasure and cleared by a change of lists or rates; StopMeasure leaves it set.
    bool configured_ = false;
    bool measuring_ = false;

    // Indexed by channel number, not by place in the list; only listed channels are built by
    // ConfigMeasure.
    std::array<AnalogWaveform, kAnalogInputCount> waveforms_;
    SampleBuffer analogBuffer_;
    SampleBuffer counterBuffer_;
    ScriptCursor analogReady_, counterReady_, analogDelivered_, counterDelivered_, ttlDelivered_, spectrumDelivered_;
    // Reads that took a sequence value, per channel; streaming and single reads count together.
    std::array<std::size_t, kAnalogInputCount> analogReads_{};
    std::array<std::size_t, kCounterCount> counterReads_{};
    std::size_t ttlReads_ = 0;

    std::vector<SpectrumEntry> spectrumEntries_;
    // Mode 0 for each input until SetInputMode changes it.
    std::array<std::int32_t, kAnalogInputCount> inputModes_{};
    DigitalPins pins_;
    AnalogOutputs analogOutputs_;
};
