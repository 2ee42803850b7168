#include "device_card.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The counters around fields that must be seen together, after the seqlock
// of the C++ memory model (Boehm, "Can seqlocks get along with programming
// language memory models?"): the writer claims them with its identity,
// counts a write begun, and a release fence keeps its data stores after that
// count for every reader whose acquire fence follows a load of one of them;
// the count of writes ended is a release. A writer killed between the counters
// leaves them apart and its claim behind: the next writer takes the claim of
// a dead process and closes the gap first, and so does a reader that finds
// the gap still open after a while, so that it costs nothing after the next
// write (reset, plug, set) or reading.
struct SequenceCounters {
    std::atomic<std::uint64_t>& writer;
    std::atomic<std::uint32_t>& begun;
    std::atomic<std::uint32_t>& ended;
};

// How long a writer waits for another live process's claim (one that was
// stopped in the middle of a write) before it writes beside it; the counters
// stay balanced, since each writer adds one to both.
constexpr auto kClaimWait = std::chrono::seconds(1);

// Takes a dead writer's claim and closes the gap it left; false when the
// claim was not that process's any more.
bool TakeDeadClaim(const SequenceCounters& counters, ProcessIdentity dead, ProcessIdentity self) {
    if (!counters.writer.compare_exchange_strong(dead, self, std::memory_order_acquire, std::memory_order_relaxed)) {
        return false;
    }
    counters.ended.store(counters.begun.load(std::memory_order_relaxed), std::memory_order_release);
    return true;
}

// True when the writer holds the claim (to be given back at the end).
bool BeginWrite(const SequenceCounters& counters) {
    const ProcessIdentity self = OwnProcessIdentity();
    bool claimed = false;
    const auto giveUp = std::chrono::steady_clock::now() + kClaimWait;
    for (int attempt = 0; !claimed; ++attempt) {
        ProcessIdentity holder = 0;
        if (counters.writer.compare_exchange_weak(holder, self, std::memory_order_acquire, std::memory_order_relaxed)) {
            claimed = true;
        } else if (holder != 0 && attempt % 64 == 63 && holder != self && !ProcessIsAlive(holder)) {
            claimed = TakeDeadClaim(counters, holder, self);
        } else if (attempt > 100) {
            if (std::chrono::steady_clock::now() > giveUp) break;
            std::this_thread::yield();
        }
    }
    counters.begun.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    return claimed;
}

void EndWrite(const SequenceCounters& counters, bool claimed) {
    counters.ended.fetch_add(1, std::memory_order_release);
    if (!claimed) return;
    ProcessIdentity self = OwnProcessIdentity();
    counters.writer.compare_exchange_strong(self, 0, std::memory_order_release, std::memory_order_relaxed);
}

// A reader retries while a writer is between its two counters. After a
// while it looks at the writer: a dead one's gap it closes; a live one it
// waits for, within a bound, after which it takes what it read (each field
// is still whole).
template <typename Read>
void ReadConsistently(const SequenceCounters& counters, Read&& read) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::uint32_t endedBefore = counters.ended.load(std::memory_order_acquire);
        const std::uint32_t begunBefore = counters.begun.load(std::memory_order_acquire);
        read();
        std::atomic_thread_fence(std::memory_order_acquire);
        if (begunBefore == endedBefore && counters.begun.load(std::memory_order_relaxed) == begunBefore) return;
        if (attempt > 100) std::this_thread::yield();
        if (attempt % 100 == 50) {
            const ProcessIdentity holder = counters.writer.load(std::memory_order_acquire);
            const ProcessIdentity self = OwnProcessIdentity();
            if (holder != 0 && holder != self && !ProcessIsAlive(holder) && TakeDeadClaim(counters, holder, self)) {
                ProcessIdentity claimed = self;
                counters.writer.compare_exchange_strong(claimed, 0, std::memory_order_release,
                                                        std::memory_order_relaxed);
            }
        }
    }
}

double Within(double value, double low, double high, double fallback) {
    return std::isfinite(value) && value >= low && value <= high ? value : fallback;
}

}  // namespace

namespace {

SequenceCounters SignalCounters(CardRecord& record) {
    return SequenceCounters{record.signalWriter, record.signalWritesBegun, record.signalWritesEnded};
}
SequenceCounters MeasureCounters(CardRecord& record) {
    return SequenceCounters{record.measureWriter, record.measureWritesBegun, record.measureWritesEnded};
}

// The bits of a mask of count channels or lines (device_area.h: at most 32).
constexpr std::uint32_t MaskOf(int count) { return count >= 32 ? ~0u : (1u << count) - 1u; }

}  // namespace

bool DeviceCard::BeginSignalWrite() { return BeginWrite(SignalCounters(record_)); }

void DeviceCard::EndSignalWrite(bool claimed, bool newGeneration) {
    EndWrite(SignalCounters(record_), claimed);
    if (newGeneration) record_.signalGeneration.fetch_add(1, std::memory_order_release);
}

void DeviceCard::Make(const CardIdentity& identity, const PowerOnSignals& signals) {
    record_.cardId.store(identity.cardId, std::memory_order_relaxed);
    StoreText(record_.serialNumber, identity.serialNumber);
    StoreText(record_.name, identity.name);
    record_.signalWriter.store(0, std::memory_order_relaxed);
    record_.measureWriter.store(0, std::memory_order_relaxed);
    PowerOn(signals);
    record_.owner.store(0, std::memory_order_relaxed);
    record_.presence.store(1, std::memory_order_release);
}

CardIdentity DeviceCard::Identity() const {
    CardIdentity identity;
    identity.cardId = record_.cardId.load(std::memory_order_relaxed);
    identity.serialNumber = LoadText(record_.serialNumber);
    identity.name = LoadText(record_.name);
    return identity;
}

void DeviceCard::Unplug() {
    std::uint32_t presence = record_.presence.load(std::memory_order_relaxed);
    while (IsPlugged(presence) &&
           !record_.presence.compare_exchange_weak(presence, presence & ~1u, std::memory_order_acq_rel)) {
    }
    // A measurement ends with the card's removal.
    record_.owner.store(0, std::memory_order_release);
}

void DeviceCard::Plug(const PowerOnSignals& defaults) {
    if (IsPlugged(Presence())) return;
    PowerOn(defaults);
    record_.owner.store(0, std::memory_order_release);
    std::uint32_t presence = record_.presence.load(std::memory_order_relaxed);
    // The next count of plug-ins, plugged in.
    while (!IsPlugged(presence) &&
           !record_.presence.compare_exchange_weak(presence, (presence | 1u) + 2u, std::memory_order_acq_rel)) {
    }
}

void DeviceCard::PowerOn(const PowerOnSignals& defaults) {
    SetSignals(defaults);
    record_.pinStates.store(0, std::memory_order_relaxed);
    ResetInputModes();
    for (int output = 0; output < kAreaAnalogOutputs; ++output) SetOutputVolts(output, 0.0);
}

AnalogSignal DeviceCard::Signal(int input) const {
    const AreaSignal& stored = record_.analog[input];
    AnalogSignal signal;
    std::int32_t kind = 0;
    ReadConsistently(SignalCounters(record_), [&] {
        kind = stored.kind.load(std::memory_order_relaxed);
        signal.outputChannel = stored.outputChannel.load(std::memory_order_relaxed);
        signal.frequencyHz = LoadDouble(stored.frequencyBits);
        signal.amplitudeVolts = LoadDouble(stored.amplitudeBits);
        signal.offsetVolts = LoadDouble(stored.offsetBits);
        signal.recordingSource.path = LoadText(stored.recordingPath);
        signal.recordingSource.voltsPerFullScale = LoadDouble(stored.recordingScaleBits);
    });
    // Whatever the record holds (a corrupt area), the signal is one the card can make.
    if (kind < 0 || kind > static_cast<std::int32_t>(AnalogSignalKind::Recording)) kind = 1;
    signal.kind = static_cast<AnalogSignalKind>(kind);
    if (signal.outputChannel < 0 || signal.outputChannel >= kAreaAnalogOutputs) signal.outputChannel = 0;
    signal.frequencyHz = Within(signal.frequencyHz, 0.0, 1e6, 1.0);
    signal.amplitudeVolts = Within(signal.amplitudeVolts, 0.0, 10.0, 0.0);
    signal.offsetVolts = Within(signal.offsetVolts, -1e300, 1e300, 0.0);
    if (signal.kind == AnalogSignalKind::Recording) {
        // A recording keeps a text file's rate where a sine keeps its frequency.
        signal.recordingSource.textRatePerSecond = Within(signal.frequencyHz, 0.0, 1e7, 0.0);
        signal.recordingSource.voltsPerFullScale =
            Within(signal.recordingSource.voltsPerFullScale, 1e-6, 1e6, kDefaultVoltsPerFullScale);
    }
    return signal;
}

void DeviceCard::SetSignal(int input, const AnalogSignal& signal) {
    AreaSignal& stored = record_.analog[input];
    const bool claimed = BeginSignalWrite();
    stored.kind.store(static_cast<std::int32_t>(signal.kind), std::memory_order_relaxed);
    stored.outputChannel.store(signal.outputChannel, std::memory_order_relaxed);
    const bool recording = signal.kind == AnalogSignalKind::Recording;
    StoreDouble(stored.frequencyBits, recording ? signal.recordingSource.textRatePerSecond : signal.frequencyHz);
    StoreDouble(stored.amplitudeBits, signal.amplitudeVolts);
    StoreDouble(stored.offsetBits, signal.offsetVolts);
    StoreText(stored.recordingPath, recording ? signal.recordingSource.path : std::string());
    StoreDouble(stored.recordingScaleBits, signal.recordingSource.voltsPerFullScale);
    EndSignalWrite(claimed);
}

double DeviceCard::NoiseVolts() const { return Within(LoadDouble(record_.noiseBits), 0.0, 1.0, 0.0); }

void DeviceCard::SetNoiseVolts(double volts) {
    const bool claimed = BeginSignalWrite();
    StoreDouble(record_.noiseBits, volts);
    EndSignalWrite(claimed);
}

double DeviceCard::CounterFrequency(int counter) const {
    return Within(LoadDouble(record_.counterFrequencyBits[counter]), 0.001, 1e7, 1000.0);
}

void DeviceCard::SetCounterFrequency(int counter, double hertz) {
    const bool claimed = BeginSignalWrite();
    StoreDouble(record_.counterFrequencyBits[counter], hertz);
    EndSignalWrite(claimed);
}

bool DeviceCard::PinFixed(int pin) const {
    return (record_.fixedPins.load(std::memory_order_relaxed) & (1u << pin)) != 0;
}

void DeviceCard::SetPinFixed(int pin, bool fixed) {
    if (fixed) {
        record_.fixedPins.fetch_or(1u << pin, std::memory_order_relaxed);
    } else {
        record_.fixedPins.fetch_and(~(1u << pin), std::memory_order_relaxed);
    }
}

static_assert(static_cast<std::int32_t>(TriggerMode::After) == 0 &&
                  static_cast<std::int32_t>(TriggerMode::Never) == 1 &&
                  static_cast<std::int32_t>(TriggerMode::Manual) == 2,
              "the record's trigger modes keep their numbers");

TriggerSetting DeviceCard::Trigger() const {
    TriggerSetting trigger;
    std::int32_t mode = 0;
    ReadConsistently(SignalCounters(record_), [&] {
        mode = record_.triggerMode.load(std::memory_order_relaxed);
        trigger.delaySeconds = LoadDouble(record_.triggerDelayBits);
    });
    if (mode < 0 || mode > static_cast<std::int32_t>(TriggerMode::Manual)) mode = 0;
    trigger.mode = static_cast<TriggerMode>(mode);
    trigger.delaySeconds = Within(trigger.delaySeconds, 0.0, 1e6, kDefaultTriggerDelaySeconds);
    return trigger;
}

void DeviceCard::SetTrigger(const TriggerSetting& trigger) {
    const bool claimed = BeginSignalWrite();
    record_.triggerMode.store(static_cast<std::int32_t>(trigger.mode), std::memory_order_relaxed);
    StoreDouble(record_.triggerDelayBits, trigger.delaySeconds);
    EndSignalWrite(claimed, false);
}

void DeviceCard::SetSignals(const PowerOnSignals& signals) {
    for (int input = 0; input < kAreaAnalogInputs; ++input) SetSignal(input, signals.analog[input]);
    SetNoiseVolts(signals.noiseVolts);
    for (int counter = 0; counter < kAreaCounters; ++counter) {
        SetCounterFrequency(counter, signals.counters[counter].inputFrequencyHz);
    }
    for (int pin = 0; pin < kTtlLineCount; ++pin) SetPinFixed(pin, signals.pins[pin].directionFixed);
    SetTrigger(signals.trigger);
}

std::int32_t DeviceCard::InputMode(int input) const {
    const std::int32_t mode = record_.inputModes[input].load(std::memory_order_relaxed);
    return mode >= 0 && mode < kInputModeCount ? mode : 0;
}

void DeviceCard::SetInputMode(int input, std::int32_t mode) {
    record_.inputModes[input].store(mode, std::memory_order_relaxed);
}

void DeviceCard::ResetInputModes() {
    for (auto& mode : record_.inputModes) mode.store(0, std::memory_order_relaxed);
}

std::int32_t DeviceCard::PinState(int pin) const {
    return (record_.pinStates.load(std::memory_order_relaxed) >> pin) & 1u;
}

void DeviceCard::SetPinState(int pin, std::int32_t state) {
    if (state != 0) {
        record_.pinStates.fetch_or(1u << pin, std::memory_order_relaxed);
    } else {
        record_.pinStates.fetch_and(~(1u << pin), std::memory_order_relaxed);
    }
}

double DeviceCard::OutputVolts(int output) const {
    return Within(LoadDouble(record_.outputBits[output]), -10.0, 10.0, 0.0);
}

void DeviceCard::SetOutputVolts(int output, double volts) { StoreDouble(record_.outputBits[output], volts); }

std::int64_t DeviceCard::LastTriggerMicroseconds() const {
    return record_.lastTriggerMicroseconds.load(std::memory_order_acquire);
}

void DeviceCard::FireTrigger() {
    record_.lastTriggerMicroseconds.store(SystemMonotonicMicroseconds(), std::memory_order_release);
    record_.triggerEvents.fetch_add(1, std::memory_order_acq_rel);
}

namespace {

void (*takeObserver)(void*) = nullptr;
void* takeObserverContext = nullptr;

}  // namespace

void DeviceCard::SetTakeObserver(void (*observer)(void* context), void* context) {
    takeObserver = observer;
    takeObserverContext = context;
}

bool DeviceCard::TakeOwnership(ProcessIdentity self, const MeasurementPicture& picture, ProcessIdentity& busyOwner) {
    const SequenceCounters counters = MeasureCounters(record_);
    ProcessIdentity current = record_.owner.load(std::memory_order_acquire);
    while (true) {
        if (current != self && current != 0 && ProcessIsAlive(current)) {
            busyOwner = current;
            return false;
        }
        // Free, this process's, or its owner has ended: the picture and then
        // the owner, between the counters, so that a reader sees the new
        // owner only with its measurement (even one that stops waiting for a
        // writer stopped in between, as its acquire load of the owner comes
        // first). Takers hold the counters' claim in turn: the owner is
        // looked at again under it, since another process may have taken the
        // card meanwhile, whose picture must stay.
        const bool claimed = BeginWrite(counters);
        bool taken = false;
        const ProcessIdentity now = record_.owner.load(std::memory_order_acquire);
        if (now == current) {
            // Without the claim (its holder stalled past the wait) another
            // taker may be at this point too: the picture only once the card
            // is this process's, so that a loser never overwrites the
            // winner's.
            if (claimed) StorePicture(picture);
            // One compare-and-swap takes it; if another process was quicker
            // (one that did not wait for the claim, or cleared a dead owner),
            // look at the new owner.
            taken = current == self || record_.owner.compare_exchange_strong(current, self, std::memory_order_acq_rel);
            if (taken && !claimed) StorePicture(picture);
            if (taken && takeObserver != nullptr) takeObserver(takeObserverContext);
        } else {
            current = now;
        }
        EndWrite(counters, claimed);
        if (taken) return true;
    }
}

bool DeviceCard::BusyFor(ProcessIdentity self, ProcessIdentity& busyOwner) {
    ProcessIdentity current = record_.owner.load(std::memory_order_acquire);
    while (current != 0 && current != self) {
        if (ProcessIsAlive(current)) {
            busyOwner = current;
            return true;
        }
        if (record_.owner.compare_exchange_strong(current, 0, std::memory_order_acq_rel)) return false;
    }
    return false;
}

void DeviceCard::ReleaseOwnership(ProcessIdentity self) {
    ProcessIdentity expected = self;
    record_.owner.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

void DeviceCard::StorePicture(const MeasurementPicture& picture) {
    StoreText(record_.ownerProgram, picture.program);
    StoreDouble(record_.analogRateBits, picture.analogRate);
    StoreDouble(record_.counterRateBits, picture.counterRate);
    record_.analogChannels.store(picture.analogChannels, std::memory_order_relaxed);
    record_.counterChannels.store(picture.counterChannels, std::memory_order_relaxed);
    record_.ttlLines.store(picture.ttlLines, std::memory_order_relaxed);
    record_.waitingForTrigger.store(picture.waitingForTrigger ? 1u : 0u, std::memory_order_relaxed);
    record_.valuesDelivered.store(0, std::memory_order_relaxed);
    record_.overruns.store(0, std::memory_order_relaxed);
    for (auto& volts : record_.latestVoltsBits) volts.store(BitsOf(0.0), std::memory_order_relaxed);
    record_.stream.measurement.fetch_add(1, std::memory_order_relaxed);
}

MeasurementPicture DeviceCard::Picture() const {
    MeasurementPicture picture;
    ReadConsistently(MeasureCounters(record_), [&] {
        // The owner first: the picture stored before it comes with it.
        picture.owner = record_.owner.load(std::memory_order_acquire);
        picture.program = LoadText(record_.ownerProgram);
        picture.analogRate = LoadDouble(record_.analogRateBits);
        picture.counterRate = LoadDouble(record_.counterRateBits);
        picture.analogChannels = record_.analogChannels.load(std::memory_order_relaxed) & MaskOf(kAnalogInputCount);
        picture.counterChannels = record_.counterChannels.load(std::memory_order_relaxed) & MaskOf(kCounterCount);
        picture.ttlLines = record_.ttlLines.load(std::memory_order_relaxed) & MaskOf(kTtlLineCount);
        picture.waitingForTrigger = record_.waitingForTrigger.load(std::memory_order_relaxed) != 0;
        picture.valuesDelivered = record_.valuesDelivered.load(std::memory_order_relaxed);
        picture.overruns = record_.overruns.load(std::memory_order_relaxed);
        for (int input = 0; input < kAreaAnalogInputs; ++input) {
            picture.latestVolts[input] = LoadDouble(record_.latestVoltsBits[input]);
        }
        picture.number = record_.stream.measurement.load(std::memory_order_relaxed);
    });
    return picture;
}
