// The session's set-up: channel lists, rates, the start mode, and the
// measurement from ConfigMeasure to StopMeasure.
#include "card_session.h"

#include <algorithm>

namespace {

// Both bounds are allowed. NaN fails the comparisons and so counts as invalid.
bool IsValidRate(double rate) { return rate >= kLowestRatePerSecond && rate <= kHighestRatePerSecond; }

}  // namespace

// Like the other set-up calls, refuses while another holder keeps the card busy or a measurement
// runs, because the reads use these lists as they go. Clearing configured_ makes StartMeasure
// refuse until ConfigMeasure has run again.
std::int32_t CardSession::ClearAllChannelLists() {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    analogList_.clear();
    counterList_.clear();
    ttlLineMask_ = 0;
    spectrumEntries_.Clear();  // an entry belongs to the set-up of the lists
    configured_ = false;
    return kSuccess;
}

// Adding a channel twice succeeds and keeps its first place. The order of adding sets the reader
// numbers and the interleaving of a streaming read.
std::int32_t CardSession::AddAnalogChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    if (std::find(analogList_.begin(), analogList_.end(), channel) == analogList_.end()) analogList_.push_back(channel);
    configured_ = false;
    return kSuccess;
}

std::int32_t CardSession::AddCounterChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    // The list must hold a counter once only, since each entry is given its own reader and a read
    // finds just the first.
    if (std::find(counterList_.begin(), counterList_.end(), channel) == counterList_.end()) {
        counterList_.push_back(channel);
    }
    configured_ = false;
    return kSuccess;
}

// Leaves configured_ alone: ReadCounter looks the mode up at each read, and nothing prepared by
// ConfigMeasure depends on it.
std::int32_t CardSession::SetCounterMode(std::int32_t channel, CounterMode mode) {
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    counterModes_[static_cast<std::size_t>(channel)] = mode;
    return kSuccess;
}

std::int32_t CardSession::AddTtlChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kTtlLineCount) return kInvalidChannel;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    ttlLineMask_ |= 1u << channel;
    configured_ = false;
    return kSuccess;
}

// The waveforms are built with the rate, so a new one calls for another ConfigMeasure before the
// next start.
std::int32_t CardSession::SetAnalogRate(double ratePerSecond) {
    if (!IsValidRate(ratePerSecond)) return kInvalidFrequency;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    analogRate_ = ratePerSecond;
    configured_ = false;
    return kSuccess;
}

std::int32_t CardSession::SetCounterRate(double ratePerSecond) {
    if (!IsValidRate(ratePerSecond)) return kInvalidFrequency;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    counterRate_ = ratePerSecond;
    configured_ = false;
    return kSuccess;
}

// Only stores the start mode, which StartMeasure evaluates; the set-up therefore stays configured.
std::int32_t CardSession::ConfigCard(std::int32_t startMode, std::int32_t, std::int32_t, std::int32_t) {
    // The first setting chooses how a measurement starts: 0 at once, 1 at an
    // external trigger event. The others are reserved.
    if (startMode != 0 && startMode != 1) return kInvalidSetting;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    externalTrigger_ = startMode == 1;
    return kSuccess;
}

// The mode changes how counts and analog reads are laid out, not the waveforms, so configured_ is
// kept.
std::int32_t CardSession::SetStreamingMode(bool streaming) {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    streamingMode_ = streaming;
    return kSuccess;
}

// Keeps the signal beside its waveform, since the reads look at its kind to tell a scripted
// sequence from a computed one. Both must be replaced together.
void CardSession::BuildWaveform(int channel) {
    const auto index = static_cast<std::size_t>(channel);
    signals_[index] = EffectiveSignal(channel);
    waveforms_[index] = AnalogWaveform(signals_[index], device_.NoiseVolts(), analogRate_, channel);
}

std::int32_t CardSession::ConfigMeasure() {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    if (analogList_.empty() && counterList_.empty() && ttlLineMask_ == 0) return kChannelListEmpty;
    // The generation is noted before the waveforms are built. A change that arrives in between
    // then differs from the noted number, and FollowDevice builds again; noted afterwards, it
    // would be missed.
    signalGenerationSeen_ = device_.SignalGeneration();
    for (const int channel : analogList_) BuildWaveform(channel);
    configured_ = true;
    return kSuccess;
}

std::int32_t CardSession::StartMeasure() {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    if (!configured_) return kMeasurementNotConfigured;
    // What it measures goes out with the taking of the card.
    MeasurementPicture picture;
    // Static, so the program's name is determined once and reused by later starts.
    static const std::string kProgram = OwnProgramName();
    picture.program = kProgram;
    picture.analogRate = analogRate_;
    picture.counterRate = counterRate_;
    // Channel numbers become bits: channels 0 and 2 give 5.
    for (const int channel : analogList_) picture.analogChannels |= 1u << channel;
    for (const int channel : counterList_) picture.counterChannels |= 1u << channel;
    picture.ttlLines = ttlLineMask_;
    picture.waitingForTrigger = externalTrigger_;
    ProcessIdentity owner = 0;
    // The last step that can fail. The measurement's state is changed only after it, so a refused
    // start leaves buffers and flags as they were and reports the owner found.
    if (!device_.TakeOwnership(OwnProcessIdentity(), picture, owner)) return Busy(owner);
    owner_ = true;
    const std::int64_t now = clock_.NowMicroseconds();
    std::int64_t firstSample = now;
    bool never = false;
    awaitingTriggerEvent_ = false;
    if (externalTrigger_) {
        const TriggerSetting trigger = device_.Trigger();
        // Mode After starts by itself once the delay has passed: 0.25 seconds put the first sample
        // 250000 microseconds after now. Other modes start the buffers without a first sample, and
        // of these only Manual goes on to wait for an event.
        never = trigger.mode != AreaTriggerMode::After;
        awaitingTriggerEvent_ = trigger.mode == AreaTriggerMode::Manual;
        // The events so far are noted, so that an earlier one does not set off this measurement;
        // FollowDevice reacts only to a changed number.
        triggerEventsSeen_ = device_.TriggerEvents();
        if (!never) firstSample += static_cast<std::int64_t>(trigger.delaySeconds * 1e6);
    }
    startMicroseconds_ = now;
    firstSampleMicroseconds_ = firstSample;
    analogBuffer_.Start(analogRate_, firstSample, never, settings_.bufferValuesPerChannel, AnalogReaderCount());
    counterBuffer_.Start(counterRate_, firstSample, never, settings_.bufferValuesPerChannel, counterList_.size());
    spectrumEntries_.Restart();
    measuring_ = true;
    valuesDelivered_ = 0;
    overrunPublished_ = false;
    // The picture has already announced the wait, so FollowDevice has something to withdraw only
    // with an external trigger.
    triggerPublished_ = externalTrigger_;
    return kSuccess;
}

// Also succeeds when nothing is running. Ownership is released only if this session took it, and
// configured_ stays set, so the same set-up can be started again without ConfigMeasure.
std::int32_t CardSession::StopMeasure() {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    analogBuffer_.Stop();
    counterBuffer_.Stop();
    measuring_ = false;
    if (owner_) device_.ReleaseOwnership(OwnProcessIdentity());
    owner_ = false;
    return kSuccess;
}
