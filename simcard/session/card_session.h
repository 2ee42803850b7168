// One simulated card as this process uses it: the session over the card's
// lasting state (DeviceCard: signals, modes, pins, outputs, trigger, owner),
// which is this process's own or shared with the user's other processes. The
// session keeps the set-up (channel lists, rates, spectrum entries), the
// card's presence as this process last saw it and the card's ownership while
// it measures; the measurement itself is a Measurement. Every count and value
// is the card's model's, but where the test's Scenario, asked first, scripts it.
//
// Every method answers with an error code of error_codes.h and writes only
// through the references and within the counts it is given; the export layer
// has already checked the pointers. A measurement belongs to the process that
// started it, from StartMeasure to StopMeasure (or the process's end): while
// it runs, another process's calls that change the card's lists, rates,
// trigger or measurement give kCardBusy.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "card_clock.h"
#include "device_card.h"
#include "error_codes.h"
#include "input_signals.h"
#include "measurement.h"
#include "measurement_setup.h"
#include "scenario.h"
#include "settings.h"
#include "signals.h"
#include "spectrum_entries.h"

class CardSession {
public:
    CardSession(const CardIdentity& identity, DeviceCard device, const SimulationSettings& settings,
                const CardClock& clock);
    // Its parts refer to each other: it stays where it was made.
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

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
    void EndOfProcess() { ReleaseCard(); }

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

    // Streaming reads: the measurement's.
    std::int32_t AnalogValuesReady(std::uint32_t& readyCount) { return measurement_.AnalogValuesReady(readyCount); }
    std::int32_t CounterValuesReady(std::uint32_t& readyCount) { return measurement_.CounterValuesReady(readyCount); }
    std::int32_t ReadAnalog(std::int32_t channel, std::int32_t* raw, double* volts, std::uint32_t& count) {
        return measurement_.ReadAnalog(channel, raw, volts, count);
    }
    std::int32_t ReadCounter(std::int32_t channel, std::int32_t* values, std::uint32_t& count) {
        return measurement_.ReadCounter(channel, values, count);
    }
    std::int32_t ReadTtl(std::uint32_t* values, std::uint32_t& count) { return measurement_.ReadTtl(values, count); }

    // The spectrum extension: its entries watch inputs that a measurement reads.
    std::uint32_t ExtensionFlags() const { return settings_.spectrumExtension ? 1u : 0u; }
    std::int32_t AddSpectrumEntry(const std::array<std::int32_t, 6>& settings, double scale, std::int32_t& entryNumber);
    std::int32_t ReadSpectrum(std::int32_t entryNumber, double* spectrum, std::int32_t& count);

    // Single values, input modes, pins, outputs.
    std::int32_t ReadSingleVoltage(std::int32_t channel, double& volts);
    std::int32_t SetInputMode(std::int32_t channel, std::int32_t mode);
    std::int32_t ResetInputModes();
    std::int32_t ReadPin(std::int32_t pin, std::int32_t& state);
    std::int32_t WritePin(std::int32_t pin, std::int32_t state);
    std::int32_t WriteAnalogOutput(std::int32_t channel, double volts);

    // An input's signal as a measurement takes it now (InputSignals).
    AnalogSignal EffectiveSignal(int channel) const { return inputs_.EffectiveSignal(channel); }

private:
    std::int32_t PresenceChanged(std::uint32_t presence);
    void ForgetSession();
    // kCardBusy (and its description) while another live process measures.
    std::int32_t CheckNotBusy();
    std::int32_t Busy(ProcessIdentity owner);
    // Whether the set-up may change now: kCardBusy while another process
    // measures, kMeasurementRunning while this one does.
    std::int32_t CheckSetUpMayChange();
    // Gives the card back, if this process has taken it.
    void ReleaseCard();

    CardIdentity identity_;
    DeviceCard device_;
    const SimulationSettings& settings_;  // of this process: the buffer, the spectrum extension
    const CardClock& clock_;
    std::uint32_t presenceSeen_;  // always a plugged-in presence: an unplugged card never matches
    std::string busyDescription_;
    bool owner_ = false;

    MeasurementSetup setup_;
    SpectrumEntries spectra_;  // part of the set-up: cleared with the lists
    Scenario scenario_;        // asked first: what a test scripts in the card's place
    InputSignals inputs_;
    Measurement measurement_;
};
