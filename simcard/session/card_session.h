// One simulated card as this process uses it: the session (channel lists,
// rates, the measurement and its buffers, spectrum entries) over the card's
// lasting state (DeviceCard: signals, modes, pins, outputs, trigger, owner),
// which is this process's own or shared with the user's other processes.
//
// Every method answers with an error code of error_codes.h and writes only
// through the references and within the counts it is given; the export layer
// has already checked the pointers. A measurement belongs to the process that
// started it, from StartMeasure to StopMeasure (or the process's end): while
// it runs, another process's calls that change the card's lists, rates,
// trigger or measurement give kCardBusy.
//
// Its work is split by concern: card_session.cpp the session on its card (presence,
// ownership, what the inputs see), card_session_setup.cpp the lists, rates and the
// measurement's start and stop, card_session_acquisition.cpp the counts and reads,
// card_session_spectrum.cpp the spectrum entries, card_session_direct_io.cpp single
// voltages, input modes, pins and outputs.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <string>

#include "card_clock.h"
#include "device_card.h"
#include "error_codes.h"
#include "sample_buffer.h"
#include "scenario.h"
#include "settings.h"
#include "signals.h"
#include "spectrum_entries.h"

class CardSession {
public:
    CardSession(const CardIdentity& identity, DeviceCard device, const SimulationSettings& settings,
                const CardClock& clock);

    const CardIdentity& Identity() const { return identity_; }
    DeviceCard& Device() { return device_; }

    // Every call on the card asks first: kCardRemoved while it is unplugged.
    // A card plugged in again has lost this process's session.
    std::int32_t CheckPresent() {
        const std::uint32_t presence = device_.Presence();
        if (presence == presenceSeen_) return kSuccess;
        return PresenceChanged(presence);
    }
    bool Plugged() const { return DeviceCard::IsPlugged(device_.Presence()); }
    // The description of the last kCardBusy: who measures.
    const std::string& BusyDescription() const { return busyDescription_; }
    // The process ends: its measurement ends with it.
    void EndOfProcess();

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

    // An input's signal as a measurement takes it now: the voltage of the
    // output it is wired to, its input mode's coupling, its recording loaded
    // (a file this process cannot read gives 0 V).
    AnalogSignal EffectiveSignal(int channel) const;

private:
    // The session on its card.
    std::int32_t PresenceChanged(std::uint32_t presence);
    void ForgetSession();
    // kCardBusy (and its description) while another live process measures.
    std::int32_t CheckNotBusy();
    std::int32_t Busy(ProcessIdentity owner);
    std::shared_ptr<const Recording> LoadedRecording(int channel, const RecordingSource& source) const;

    // Set-up.
    void BuildWaveform(int channel);
    std::size_t AnalogReaderCount() const { return analogList_.size() + (ttlLineMask_ != 0 ? 1 : 0); }

    // Acquisition.
    // Takes a signal change into a running measurement, and a manual trigger event.
    void FollowDevice(std::int64_t now);
    std::int32_t Overrun();
    // What a read delivered, for the panel: the count, the latest volts, and
    // the volts themselves while someone watches.
    void PublishRead(int channel, const double* volts, std::uint32_t count, std::size_t stride,
                     std::uint64_t firstSample);
    bool AnalogSupplyScripted() const { return scenario_.ScriptsReadyCounts(Scenario::Counts::Analog); }
    bool CounterSupplyScripted() const { return scenario_.ScriptsReadyCounts(Scenario::Counts::Counter); }
    std::size_t TtlReader() const { return analogList_.size(); }
    std::int32_t ReadAnalogScans(std::int32_t* raw, double* volts, std::uint32_t& count);
    std::uint32_t Deliverable(std::uint32_t wanted, std::uint64_t waiting, bool supplyScripted, Scenario::Reads kind);

    // Spectrum: a read's values go to the entries that watch its input.
    void RecordForSpectra(int channel, const double* volts, std::uint32_t count, std::size_t stride);

    // The session on its card.
    CardIdentity identity_;
    DeviceCard device_;
    Scenario scenario_;
    const SimulationSettings& settings_;  // of this process: the buffer, the spectrum extension
    const CardClock& clock_;
    std::uint32_t presenceSeen_;  // always a plugged-in presence: an unplugged card never matches
    std::string busyDescription_;
    bool owner_ = false;
    // Recordings that a shared card's signals name, by their source (null: unreadable).
    mutable std::map<std::string, std::shared_ptr<const Recording>> recordings_;

    // Set-up.
    std::vector<int> analogList_;
    std::vector<int> counterList_;
    std::uint32_t ttlLineMask_ = 0;
    std::array<CounterMode, kCounterCount> counterModes_{};
    double analogRate_ = 1000.0;
    double counterRate_ = 1000.0;
    bool externalTrigger_ = false;
    bool streamingMode_ = false;
    bool configured_ = false;
    bool measuring_ = false;

    // Acquisition.
    std::uint32_t signalGenerationSeen_ = 0;
    std::array<AnalogSignal, kAnalogInputCount> signals_;  // as the measurement's waveforms have them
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

    // Spectrum.
    SpectrumEntries spectrumEntries_;
};
