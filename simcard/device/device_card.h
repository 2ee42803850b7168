// One card's lasting state, as every process that uses the card sees it:
// its identity, whether it is plugged in, its signals, the input modes, pins
// and outputs that programs set, its external trigger and the owner of a
// running measurement. A view of the card's record in a DeviceArea (private
// to the process or shared); it holds nothing itself.
//
// Every method touches the record through atomics only: no system call, no
// lock. Only a liveness check looks at the system: of the owner, when another
// process seems to own the card, and of a writer that seems to stay between
// its sequence counters (device_card.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "card_signals.h"
#include "device_area.h"
#include "process_identity.h"

// What the owner of a running measurement measures, as the panel shows it.
struct MeasurementPicture {
    ProcessIdentity owner = 0;
    std::string program;
    double analogRate = 0.0, counterRate = 0.0;
    std::uint32_t analogChannels = 0, counterChannels = 0, ttlLines = 0;  // bit masks
    bool waitingForTrigger = false;
    std::uint64_t valuesDelivered = 0;
    std::uint32_t overruns = 0;
    std::array<double, kAreaAnalogInputs> latestVolts{};
    // Counts the measurements started; its low byte marks the records that
    // the measurement publishes (device_stream.h).
    std::uint32_t number = 0;
};

class DeviceCard {
public:
    explicit DeviceCard(CardRecord& record) : record_(record) {}

    // A new card (the area is being made): identity, the settings' signals,
    // plugged in, everything else in its power-on state.
    void Make(const CardIdentity& identity, const PowerOnSignals& signals);
    CardIdentity Identity() const;

    // Plugged in (bit 0) and the count of plug-ins; one acquire load, so that
    // whoever sees the card made or plugged in again also sees the power-on
    // state that Make and Plug wrote before they published its presence.
    std::uint32_t Presence() const { return record_.presence.load(std::memory_order_acquire); }
    static bool IsPlugged(std::uint32_t presence) { return (presence & 1u) != 0; }
    void Unplug();
    // Plugs the card in again, in its power-on state: a session that used it
    // before starts afresh.
    void Plug(const PowerOnSignals& defaults);
    // The power-on state of what programs and the panel set: outputs 0 V,
    // pins low, input modes 0, the given settings' signals and trigger.
    void PowerOn(const PowerOnSignals& defaults);

    // Signals. A signal is read whole, never half written.
    AnalogSignal Signal(int input) const;
    void SetSignal(int input, const AnalogSignal& signal);
    double NoiseVolts() const;
    void SetNoiseVolts(double volts);
    double CounterFrequency(int counter) const;
    void SetCounterFrequency(int counter, double hertz);
    bool PinFixed(int pin) const;
    void SetPinFixed(int pin, bool fixed);
    TriggerSetting Trigger() const;
    void SetTrigger(const TriggerSetting& trigger);
    // Moves on with every change of a signal, the noise or a counter input.
    std::uint32_t SignalGeneration() const { return record_.signalGeneration.load(std::memory_order_acquire); }
    // All signal settings at once, from settings.
    void SetSignals(const PowerOnSignals& signals);

    // What programs set.
    std::int32_t InputMode(int input) const;
    void SetInputMode(int input, std::int32_t mode);
    void ResetInputModes();
    std::int32_t PinState(int pin) const;
    void SetPinState(int pin, std::int32_t state);
    double OutputVolts(int output) const;
    void SetOutputVolts(int output, double volts);

    // The external trigger events that the panel fires.
    std::uint32_t TriggerEvents() const { return record_.triggerEvents.load(std::memory_order_acquire); }
    std::int64_t LastTriggerMicroseconds() const;
    void FireTrigger();

    // The owner of a running measurement. Taking the card succeeds when it
    // is free, already this process's, or its owner has ended (replaced with
    // one compare-and-swap); otherwise busyOwner names the live owner. The
    // taker publishes what it measures in the same write, so that no reader
    // (the panel's status, its recorder, the page) ever sees the new owner
    // with the previous measurement; the picture's owner and number are the
    // card's to give.
    bool TakeOwnership(ProcessIdentity self, const MeasurementPicture& picture, ProcessIdentity& busyOwner);
    // True when another live process owns the card (a dead owner is cleared).
    bool BusyFor(ProcessIdentity self, ProcessIdentity& busyOwner);
    void ReleaseOwnership(ProcessIdentity self);
    ProcessIdentity Owner() const { return record_.owner.load(std::memory_order_acquire); }
    std::string OwnerProgram() const { return LoadText(record_.ownerProgram); }

    // The owner tells the panel how its measurement goes; the counters with
    // relaxed stores, as they change with every read.
    void PublishWaitingForTrigger(bool waiting) {
        record_.waitingForTrigger.store(waiting ? 1u : 0u, std::memory_order_relaxed);
    }
    void PublishDelivered(std::uint64_t valuesDelivered) {
        record_.valuesDelivered.store(valuesDelivered, std::memory_order_relaxed);
    }
    void PublishLatestVolts(int input, double volts) {
        record_.latestVoltsBits[input].store(BitsOf(volts), std::memory_order_relaxed);
    }
    void PublishOverrun() { record_.overruns.fetch_add(1, std::memory_order_relaxed); }
    // The running measurement as its owner took the card with it and has
    // published since; no owner: no measurement.
    MeasurementPicture Picture() const;
    // Where the owner publishes what it delivers (device_stream.h).
    AreaStream& StreamRecord() { return record_.stream; }

    // Tests only: called, when set, in the middle of every take of this
    // process, once the new owner is stored and before its write ends: the
    // one moment a process can be stopped in with the card taken and its
    // write not done. Set it while no take runs.
    static void SetTakeObserver(void (*observer)(void* context), void* context);

private:
    void StorePicture(const MeasurementPicture& picture);

    // True when the write holds the counters' claim (given back at its end).
    bool BeginSignalWrite();
    void EndSignalWrite(bool claimed, bool newGeneration = true);

    CardRecord& record_;
};
