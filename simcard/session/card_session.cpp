// The session on its card: its presence, the card's ownership while it
// measures, and what the card's inputs see.
#include "card_session.h"

namespace {

constexpr int kLoopbackOutputs = kAnalogOutputCount;

}  // namespace

CardSession::CardSession(const CardIdentity& identity, DeviceCard device, const SimulationSettings& settings,
                         const CardClock& clock)
    : identity_(identity),
      device_(device),
      scenario_(settings),
      settings_(settings),
      clock_(clock),
      presenceSeen_(device.Presence() | 1u) {}

std::int32_t CardSession::PresenceChanged(std::uint32_t presence) {
    if (!DeviceCard::IsPlugged(presence)) return kCardRemoved;
    // Plugged in again since this process last looked: a new card as far as
    // the session goes.
    ForgetSession();
    presenceSeen_ = presence;
    return kSuccess;
}

void CardSession::ForgetSession() {
    analogBuffer_.Stop();
    counterBuffer_.Stop();
    measuring_ = false;
    configured_ = false;
    // The card may have been taken again after it was plugged in (between a
    // call's presence check and its taking the card): not measuring, the
    // process must not keep it.
    if (owner_) device_.ReleaseOwnership(OwnProcessIdentity());
    owner_ = false;
    analogList_.clear();
    counterList_.clear();
    ttlLineMask_ = 0;
    counterModes_.fill(CounterMode::Frequency);
    analogRate_ = 1000.0;
    counterRate_ = 1000.0;
    externalTrigger_ = false;
    streamingMode_ = false;
    spectrumEntries_.Clear();
}

void CardSession::EndOfProcess() {
    if (owner_) device_.ReleaseOwnership(OwnProcessIdentity());
    owner_ = false;
}

std::int32_t CardSession::Busy(ProcessIdentity owner) {
    std::string program = device_.OwnerProgram();
    if (program.empty()) program = "?";
    busyDescription_ = "Die Karte ist belegt: Prozess " + std::to_string(ProcessIdOf(owner)) + " (" + program +
                       ") misst mit ihr. Dort StopMeasure aufrufen oder das Programm beenden.";
    return kCardBusy;
}

std::int32_t CardSession::CheckNotBusy() {
    ProcessIdentity owner = 0;
    return device_.BusyFor(OwnProcessIdentity(), owner) ? Busy(owner) : kSuccess;
}

AnalogSignal CardSession::EffectiveSignal(int channel) const {
    AnalogSignal signal = device_.Signal(channel);
    // Sequences are the scenario's; a record that names one without it (a
    // corrupt shared area) gives 0 V.
    if (signal.kind == AnalogSignalKind::Sequence && !scenario_.ScriptsAnalogValues(channel)) {
        signal.kind = AnalogSignalKind::Constant;
        signal.offsetVolts = 0.0;
    }
    if (signal.kind == AnalogSignalKind::Recording) {
        signal.recording = LoadedRecording(channel, signal.recordingSource);
        if (!signal.recording) {
            // The file is gone or unreadable for this process: 0 V.
            signal.kind = AnalogSignalKind::Constant;
            signal.offsetVolts = 0.0;
        }
    }
    if (signal.kind == AnalogSignalKind::AnalogOutput) {
        // The wire carries the output's voltage as it stands now; a measurement
        // keeps the voltage it found at ConfigMeasure.
        signal.kind = AnalogSignalKind::Constant;
        signal.offsetVolts = signal.outputChannel < kLoopbackOutputs ? device_.OutputVolts(signal.outputChannel) : 0.0;
    }
    // AC coupling takes the DC part away: a sine's offset, a steady voltage.
    if (device_.InputMode(channel) == kAcCouplingMode) {
        if (signal.kind == AnalogSignalKind::Sine || signal.kind == AnalogSignalKind::Constant)
            signal.offsetVolts = 0.0;
        if (signal.kind == AnalogSignalKind::Recording) signal.offsetVolts = -signal.recording->meanVolts;
    }
    return signal;
}

std::shared_ptr<const Recording> CardSession::LoadedRecording(int channel, const RecordingSource& source) const {
    // The settings of this process have loaded theirs already (the card's
    // record keeps a path cut to its room).
    const AnalogSignal& set = settings_.analog[static_cast<std::size_t>(channel)];
    if (set.kind == AnalogSignalKind::Recording && set.recording &&
        set.recordingSource.path.substr(0, kAreaRecordingPathBytes - 1) == source.path &&
        set.recordingSource.voltsPerFullScale == source.voltsPerFullScale &&
        set.recordingSource.textRatePerSecond == source.textRatePerSecond) {
        return set.recording;
    }
    // One that another process set on a shared card: loaded once here.
    const std::string key =
        source.path + '\n' + std::to_string(source.voltsPerFullScale) + '\n' + std::to_string(source.textRatePerSecond);
    const auto loaded = recordings_.find(key);
    if (loaded != recordings_.end()) return loaded->second;
    std::string problem;
    return recordings_[key] = LoadRecording(source, problem);
}
