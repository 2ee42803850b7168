/*
 * Runs one process's session with a measuring card: it checks each call, hands out sample values
 * and publishes progress through device_, which other processes can share. Channel lists and rates
 * are set first, ConfigMeasure turns the signals into waveforms, StartMeasure takes ownership and
 * starts the two buffers, and the read methods then deliver values until StopMeasure. No thread
 * produces samples here: the read methods ask the buffers how many values wait at the present
 * clock time and compute just those. FollowDevice brings trigger events and changed signals in at
 * the start of such a call. The scenario can replace both the values and the counts.
 */
#include "card.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device_stream.h"
#include "error_codes.h"

namespace {

constexpr int kLoopbackOutputs = kAnalogOutputCount;

// NaN fails both comparisons and is therefore refused like a rate out of range; both limits
// themselves are allowed.
bool IsValidRate(double rate) { return rate >= kLowestRatePerSecond && rate <= kHighestRatePerSecond; }

// Saturates instead of wrapping: 5,000,000,000 waiting values are reported as 4,294,967,295, where
// a plain cast would give 705,032,704.
std::uint32_t ClampToCount(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// The presence is kept with its lowest bit set, so 4 is remembered as 5 and 5 stays 5. The
// settings are kept besides the scenario made from them, because LoadedRecording, the buffer sizes
// and the spectrum extension read them later.
Card::Card(const CardIdentity& identity, DeviceCard device, const SimulationSettings& settings, const CardClock& clock)
    : identity_(identity),
      device_(device),
      scenario_(settings),
      settings_(settings),
      clock_(clock),
      presenceSeen_(device.Presence() | 1u) {}

// While the card is out, the session and presenceSeen_ stay untouched; the reset comes only once
// it is found plugged in again. The caller then gets success but has lost its lists, rates and
// configuration.
std::int32_t Card::PresenceChanged(std::uint32_t presence) {
    if (!DeviceCard::IsPlugged(presence)) return kCardRemoved;
    // Plugged in again since this process last looked: a new card as far as
    // the session goes.
    ForgetSession();
    presenceSeen_ = presence;
    return kSuccess;
}

// Puts the session back to empty lists, frequency counting and 1000 samples per second. Loaded
// recordings stay in recordings_, since they depend on their source and not on the session.
void Card::ForgetSession() {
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
    spectrumEntries_.clear();
}

// Gives up only the ownership, so that other processes can measure; the session's own fields are
// left as they are.
void Card::EndOfProcess() {
    if (owner_) device_.ReleaseOwnership(OwnProcessIdentity());
    owner_ = false;
}

// Builds the text for the user and returns the code that goes with it, so a caller can return the
// result directly. An owner without a program name appears as \"?\".
std::int32_t Card::Busy(ProcessIdentity owner) {
    std::string program = device_.OwnerProgram();
    if (program.empty()) program = "?";
    busyDescription_ = "Die Karte ist belegt: Prozess " + std::to_string(ProcessIdOf(owner)) + " (" + program +
                       ") misst mit ihr. Dort StopMeasure aufrufen oder das Programm beenden.";
    return kCardBusy;
}

std::int32_t Card::CheckNotBusy() {
    ProcessIdentity owner = 0;
    return device_.BusyFor(OwnProcessIdentity(), owner) ? Busy(owner) : kSuccess;
}

// Nothing is cleared unless both checks pass. The rates, counter modes, start mode and streaming
// mode survive, but ConfigMeasure is needed again before the next start.
std::int32_t Card::ClearAllChannelLists() {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    analogList_.clear();
    counterList_.clear();
    ttlLineMask_ = 0;
    spectrumEntries_.clear();  // an entry belongs to the set-up of the lists
    configured_ = false;
    return kSuccess;
}

// Like the other set-up methods it checks the argument first, then whether another process holds
// the card, then whether this one is measuring. Refusing changes during a measurement matters
// because a channel's position in the list is its reader number in the buffer.
std::int32_t Card::AddAnalogChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    // A channel added twice keeps its first place and succeeds: adding 2, 5, 2 gives the list 2,
    // 5. A second entry would mean a second reader that ReadAnalog, which finds the first match,
    // could not reach.
    if (std::find(analogList_.begin(), analogList_.end(), channel) == analogList_.end()) analogList_.push_back(channel);
    configured_ = false;
    return kSuccess;
}

std::int32_t Card::AddCounterChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    if (std::find(counterList_.begin(), counterList_.end(), channel) == counterList_.end()) {
        counterList_.push_back(channel);
    }
    configured_ = false;
    return kSuccess;
}

// Leaves configured_ alone: ReadCounter looks the mode up when it computes values, so nothing
// prepared by ConfigMeasure depends on it.
std::int32_t Card::SetCounterMode(std::int32_t channel, CounterMode mode) {
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    counterModes_[static_cast<std::size_t>(channel)] = mode;
    return kSuccess;
}

std::int32_t Card::AddTtlChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kTtlLineCount) return kInvalidChannel;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    ttlLineMask_ |= 1u << channel;
    configured_ = false;
    return kSuccess;
}

// The waveforms are built for one rate, so a new rate cancels the configuration and forces
// ConfigMeasure to build them again.
std::int32_t Card::SetAnalogRate(double ratePerSecond) {
    if (!IsValidRate(ratePerSecond)) return kInvalidFrequency;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    analogRate_ = ratePerSecond;
    configured_ = false;
    return kSuccess;
}

std::int32_t Card::SetCounterRate(double ratePerSecond) {
    if (!IsValidRate(ratePerSecond)) return kInvalidFrequency;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    counterRate_ = ratePerSecond;
    configured_ = false;
    return kSuccess;
}

std::int32_t Card::ConfigCard(std::int32_t startMode, std::int32_t, std::int32_t, std::int32_t) {
    // The first setting chooses how a measurement starts: 0 at once, 1 at an
    // external trigger event. The others are reserved.
    if (startMode != 0 && startMode != 1) return kInvalidSetting;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    // Takes effect at the next StartMeasure, which reads it there; the configuration therefore
    // stays valid.
    externalTrigger_ = startMode == 1;
    return kSuccess;
}

// Changes what a count means in AnalogValuesReady and ReadAnalog, from values of one channel to
// values of all listed channels together. ReadCounter and ReadTtl do not look at it.
std::int32_t Card::SetStreamingMode(bool streaming) {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    streamingMode_ = streaming;
    return kSuccess;
}

// Reduces the device's record of an input to what this process can deliver. It works on a local
// copy, so the shared record keeps its kind and offset. The order matters: recordings and wired
// outputs are resolved first, so that the coupling step sees their final kind.
AnalogSignal Card::EffectiveSignal(int channel) const {
    AnalogSignal signal = device_.Signal(channel);
    // Sequences are the scenario's; a record that names one without it (a
    // corrupt shared area) gives 0 V.
    if (signal.kind == AnalogSignalKind::Sequence && !scenario_.ScriptsAnalogValues(channel)) {
        signal.kind = AnalogSignalKind::Constant;
        signal.offsetVolts = 0.0;
    }
    // From here on a signal of this kind has a loaded recording; the coupling step below and
    // ReadSingleVoltage use the pointer without checking it.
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
        // A wired output is now a constant, so AC coupling below removes it entirely, as it does
        // any steady voltage. An output number at or beyond the count reads as 0 V.
        signal.offsetVolts = signal.outputChannel < kLoopbackOutputs ? device_.OutputVolts(signal.outputChannel) : 0.0;
    }
    // AC coupling takes the DC part away: a sine's offset, a steady voltage.
    if (device_.InputMode(channel) == kAcCouplingMode) {
        if (signal.kind == AnalogSignalKind::Sine || signal.kind == AnalogSignalKind::Constant)
            signal.offsetVolts = 0.0;
        // The offset is replaced, not added to: a recording with a mean of 1.5 V gets -1.5 V and
        // then swings around 0. Sequences and sample indices pass through coupling unchanged.
        if (signal.kind == AnalogSignalKind::Recording) signal.offsetVolts = -signal.recording->meanVolts;
    }
    return signal;
}

std::shared_ptr<const Recording> Card::LoadedRecording(int channel, const RecordingSource& source) const {
    // The settings of this process have loaded theirs already (the card's
    // record keeps a path cut to its room).
    const AnalogSignal& set = settings_.analog[static_cast<std::size_t>(channel)];
    // Path, full scale and text rate must all agree, because the same file read with another scale
    // or rate gives other values.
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
    // Whatever the load returns is kept, an empty pointer too. A source that failed is therefore
    // not tried again by this object, and its channel stays at 0 V.
    return recordings_[key] = LoadRecording(source, problem);
}

// Signal and waveform are stored together because the reads choose by the signal's kind and then
// take the values from the waveform; both must come from the same look at the device.
void Card::BuildWaveform(int channel) {
    const auto index = static_cast<std::size_t>(channel);
    signals_[index] = EffectiveSignal(channel);
    waveforms_[index] = AnalogWaveform(signals_[index], device_.NoiseVolts(), analogRate_, channel);
}

// Can be repeated while no measurement runs. TTL lines or counters alone are enough to configure;
// they need no waveform.
std::int32_t Card::ConfigMeasure() {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    if (analogList_.empty() && counterList_.empty() && ttlLineMask_ == 0) return kChannelListEmpty;
    // Noted before the signals are read: a change that arrives during the building then still
    // differs from the noted number, and FollowDevice builds again.
    signalGenerationSeen_ = device_.SignalGeneration();
    for (const int channel : analogList_) BuildWaveform(channel);
    configured_ = true;
    return kSuccess;
}

// Every refusal happens before session state changes, so a failed start can simply be tried again.
std::int32_t Card::StartMeasure() {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    if (!configured_) return kMeasurementNotConfigured;
    ProcessIdentity owner = 0;
    // The busy check above is only a first look: another process can take the card between the two
    // calls, and this step decides. Its owner goes into the message.
    if (!device_.TakeOwnership(OwnProcessIdentity(), owner)) return Busy(owner);
    owner_ = true;
    const std::int64_t now = clock_.NowMicroseconds();
    std::int64_t firstSample = now;
    bool never = false;
    awaitingTriggerEvent_ = false;
    if (externalTrigger_) {
        const TriggerSetting trigger = device_.Trigger();
        // Only the After mode has a known first sample: a delay of 0.5 s puts it 500,000
        // microseconds after now. In the other modes the buffers start without one, and only
        // Manual waits for an event that FollowDevice can turn into a start.
        never = trigger.mode != AreaTriggerMode::After;
        awaitingTriggerEvent_ = trigger.mode == AreaTriggerMode::Manual;
        // Events counted up to here are old; only a later change of the number starts the values.
        triggerEventsSeen_ = device_.TriggerEvents();
        if (!never) firstSample += static_cast<std::int64_t>(trigger.delaySeconds * 1e6);
    }
    startMicroseconds_ = now;
    firstSampleMicroseconds_ = firstSample;
    // Every analog channel and the TTL lines read at their own pace, so the buffer keeps a
    // position per reader; a channel's reader number is its place in the list.
    analogBuffer_.Start(analogRate_, firstSample, never, settings_.bufferValuesPerChannel, AnalogReaderCount());
    counterBuffer_.Start(counterRate_, firstSample, never, settings_.bufferValuesPerChannel, counterList_.size());
    // Values of the previous measurement must not mix with the new ones, so a spectrum needs a
    // full transform length of fresh values.
    for (SpectrumEntry& entry : spectrumEntries_) entry.Restart();
    measuring_ = true;
    valuesDelivered_ = 0;
    overrunPublished_ = false;

    MeasurementPicture picture;
    // Asked for once per process, since the name stays the same between measurements.
    static const std::string kProgram = OwnProgramName();
    picture.program = kProgram;
    picture.analogRate = analogRate_;
    picture.counterRate = counterRate_;
    // Channels become bits, so the list order is not published: the lists 0, 3 and 3, 0 both give
    // 9.
    for (const int channel : analogList_) picture.analogChannels |= 1u << channel;
    for (const int channel : counterList_) picture.counterChannels |= 1u << channel;
    picture.ttlLines = ttlLineMask_;
    picture.waitingForTrigger = externalTrigger_;
    triggerPublished_ = externalTrigger_;
    device_.PublishMeasurement(picture);
    return kSuccess;
}

// Also succeeds when nothing is being measured. configured_ stays set, so StartMeasure can follow
// at once with the same waveforms, as long as no list or rate has changed.
std::int32_t Card::StopMeasure() {
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    analogBuffer_.Stop();
    counterBuffer_.Stop();
    measuring_ = false;
    if (owner_) device_.ReleaseOwnership(OwnProcessIdentity());
    owner_ = false;
    return kSuccess;
}

// Takes over what others changed on the device since the last call. Callers run it before they ask
// the buffers about overruns or waiting values, because a trigger event moves the first sample and
// so changes both answers.
void Card::FollowDevice(std::int64_t now) {
    if (awaitingTriggerEvent_ && device_.TriggerEvents() != triggerEventsSeen_) {
        // The panel's event: values from its moment on (not before the start).
        awaitingTriggerEvent_ = false;
        // The event's time is on the system clock and is converted to this card's clock first.
        // With a start at 1,000,000 and an event at 1,250,000 the samples count from 1,250,000,
        // even if this call comes much later.
        firstSampleMicroseconds_ =
            std::max(startMicroseconds_, clock_.FromSystemMicroseconds(device_.LastTriggerMicroseconds()));
        analogBuffer_.StartAt(firstSampleMicroseconds_);
        counterBuffer_.StartAt(firstSampleMicroseconds_);
    }
    // The waiting notice ends with the first sample taken and not with the start, so it also
    // covers a delay after StartMeasure. Adding both buffers lets a measurement with only one kind
    // of channel end it.
    if (triggerPublished_ && !awaitingTriggerEvent_ &&
        analogBuffer_.SamplesTaken(now) + counterBuffer_.SamplesTaken(now) > 0) {
        triggerPublished_ = false;
        device_.PublishWaitingForTrigger(false);
    }
    if (device_.SignalGeneration() != signalGenerationSeen_) {
        // A signal changed (the panel's set): the next values follow it.
        signalGenerationSeen_ = device_.SignalGeneration();
        for (const int channel : analogList_) BuildWaveform(channel);
    }
}

// The overrun is published once per measurement, but each call returns the error; StartMeasure
// clears the mark.
std::int32_t Card::Overrun() {
    if (!overrunPublished_) device_.PublishOverrun();
    overrunPublished_ = true;
    return kBufferOverrun;
}

// Called by the analog reads only, so the total counts values of all analog channels together but
// no counter or TTL values.
void Card::PublishRead(int channel, const double* volts, std::uint32_t count, std::size_t stride,
                       std::uint64_t firstSample) {
    valuesDelivered_ += count;
    device_.PublishDelivered(valuesDelivered_);
    // With 3 values at stride 2 the last one is at index 4. An empty read has no last value, and
    // count - 1 would wrap around.
    if (count > 0) device_.PublishLatestVolts(channel, volts[(count - 1) * stride]);
    DeviceStream(device_.StreamRecord()).Publish(channel, volts, count, stride, firstSample);
}

// The count is what every listed channel can deliver, so the slowest reader sets it.
std::int32_t Card::AnalogValuesReady(std::uint32_t& readyCount) {
    if (!measuring_) return kMeasurementNotStarted;
    // A scripted supply comes before the clock: neither the time, an overrun nor a trigger plays a
    // part in this answer.
    if (AnalogSupplyScripted()) {
        readyCount = scenario_.NextReadyCount(Scenario::Counts::Analog);
        return kSuccess;
    }
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (analogBuffer_.Overrun(now)) return Overrun();
    if (analogList_.empty()) {
        // Without analog channels the TTL reader sets the count; with them its position is not
        // considered here.
        readyCount = ttlLineMask_ != 0 ? ClampToCount(analogBuffer_.Waiting(TtlReader(), now)) : 0;
        return kSuccess;
    }
    std::uint64_t ready = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t reader = 0; reader < analogList_.size(); ++reader) {
        ready = std::min(ready, analogBuffer_.Waiting(reader, now));
    }
    // In streaming mode the count covers the values of all channels together.
    if (streamingMode_) ready *= analogList_.size();
    readyCount = ClampToCount(ready);
    return kSuccess;
}

std::int32_t Card::CounterValuesReady(std::uint32_t& readyCount) {
    if (!measuring_) return kMeasurementNotStarted;
    if (CounterSupplyScripted()) {
        readyCount = scenario_.NextReadyCount(Scenario::Counts::Counter);
        return kSuccess;
    }
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (counterBuffer_.Overrun(now)) return Overrun();
    // The starting maximum suits only a list with entries; an empty one must report 0.
    std::uint64_t ready = counterList_.empty() ? 0 : std::numeric_limits<std::uint64_t>::max();
    for (std::size_t reader = 0; reader < counterList_.size(); ++reader) {
        ready = std::min(ready, counterBuffer_.Waiting(reader, now));
    }
    readyCount = ClampToCount(ready);
    return kSuccess;
}

// Asking for 500 with 120 waiting gives 120 before the scenario's own limit; with a scripted
// supply the full 500 go to that limit. A smaller delivery is no error: the reads return success
// and the lower count.
std::uint32_t Card::Deliverable(std::uint32_t wanted, std::uint64_t waiting, bool supplyScripted,
                                Scenario::Reads kind) {
    return scenario_.LimitDelivery(kind,
                                   supplyScripted ? wanted : ClampToCount(std::min<std::uint64_t>(wanted, waiting)));
}

// count holds the wanted number on entry and the delivered number on success. In streaming mode
// the channel only has to be in the list: any listed one gets the scans of all.
std::int32_t Card::ReadAnalog(std::int32_t channel, std::int32_t* raw, double* volts, std::uint32_t& count) {
    if (!measuring_) return kMeasurementNotStarted;
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    const auto listed = std::find(analogList_.begin(), analogList_.end(), channel);
    if (listed == analogList_.end()) return kChannelNotInList;
    // The buffer holds its values per channel; in streaming mode the count
    // covers every channel of a scan.
    const std::uint32_t perChannel = streamingMode_ ? count / static_cast<std::uint32_t>(analogList_.size()) : count;
    if (perChannel > analogBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (!AnalogSupplyScripted() && analogBuffer_.Overrun(now)) return Overrun();
    if (streamingMode_) return ReadAnalogScans(raw, volts, count);

    const auto reader = static_cast<std::size_t>(listed - analogList_.begin());
    const std::uint32_t delivered =
        Deliverable(count, analogBuffer_.Waiting(reader, now), AnalogSupplyScripted(), Scenario::Reads::Analog);
    const AnalogSignal& signal = signals_[static_cast<std::size_t>(channel)];
    std::uint64_t& nextSample = analogBuffer_.NextSample(reader);
    if (signal.kind == AnalogSignalKind::Sequence) {
        // One scripted value fills the whole read. An empty read must not take one, or the script
        // would move on without anyone seeing the value.
        if (delivered > 0) {
            const double value = scenario_.NextAnalogValue(channel);
            std::fill(volts, volts + delivered, value);
            std::fill(raw, raw + delivered, RawFromVolts(value));
        }
    } else {
        waveforms_[static_cast<std::size_t>(channel)].Fill(nextSample, delivered, raw, volts);
    }
    RecordForSpectra(channel, volts, delivered, 1);
    PublishRead(channel, volts, delivered, 1, nextSample);
    // Advances only after publishing, which needs the index of the first value of this block.
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}

// Streaming mode: one read delivers whole scans, the channels' values
// interleaved in the order of the channel list.
std::int32_t Card::ReadAnalogScans(std::int32_t* raw, double* volts, std::uint32_t& count) {
    const std::int64_t now = clock_.NowMicroseconds();
    const std::uint32_t channels = static_cast<std::uint32_t>(analogList_.size());
    std::uint64_t waitingScans = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t reader = 0; reader < analogList_.size(); ++reader) {
        waitingScans = std::min(waitingScans, analogBuffer_.Waiting(reader, now));
    }
    // Only whole scans are delivered: a count of 1000 on 3 channels asks for 333 scans, 999
    // values. If the scenario limits that to 500, 166 scans remain and 498 values are reported.
    const std::uint32_t wantedScans = count / channels;
    const std::uint32_t values =
        Deliverable(wantedScans * channels, waitingScans * channels, AnalogSupplyScripted(), Scenario::Reads::Analog);
    const std::uint32_t scans = values / channels;
    for (std::size_t reader = 0; reader < analogList_.size(); ++reader) {
        const int channel = analogList_[reader];
        std::uint64_t& nextSample = analogBuffer_.NextSample(reader);
        const AnalogSignal& signal = signals_[static_cast<std::size_t>(channel)];
        if (signal.kind == AnalogSignalKind::Sequence && scans > 0) {
            const double value = scenario_.NextAnalogValue(channel);
            // With two channels, reader 1 fills the places 1, 3, 5 and so on, between those of
            // reader 0.
            for (std::size_t at = reader; at < std::size_t{scans} * channels; at += channels) {
                volts[at] = value;
                raw[at] = RawFromVolts(value);
            }
        } else {
            waveforms_[static_cast<std::size_t>(channel)].FillStrided(nextSample, scans, channels, raw + reader,
                                                                      volts + reader);
        }
        RecordForSpectra(channel, volts + reader, scans, channels);
        PublishRead(channel, volts + reader, scans, channels, nextSample);
        // Each reader moves on by the same number of scans, which keeps the channels in step.
        nextSample += scans;
    }
    count = scans * channels;
    return kSuccess;
}

std::int32_t Card::ReadCounter(std::int32_t channel, std::int32_t* values, std::uint32_t& count) {
    if (!measuring_) return kMeasurementNotStarted;
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    const auto listed = std::find(counterList_.begin(), counterList_.end(), channel);
    if (listed == counterList_.end()) return kChannelNotInList;
    if (count > counterBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (!CounterSupplyScripted() && counterBuffer_.Overrun(now)) return Overrun();

    const auto reader = static_cast<std::size_t>(listed - counterList_.begin());
    const std::uint32_t delivered =
        Deliverable(count, counterBuffer_.Waiting(reader, now), CounterSupplyScripted(), Scenario::Reads::Counter);
    std::uint64_t& nextSample = counterBuffer_.NextSample(reader);
    if (scenario_.ScriptsCounterValues(channel) && delivered > 0) {
        std::fill(values, values + delivered, scenario_.NextCounterValue(channel));
    } else {
        // The frequency is fetched anew for each read, so a change shows from the next read on
        // without a new configuration.
        CounterSignal signal;
        signal.inputFrequencyHz = device_.CounterFrequency(channel);
        const CounterMode mode = counterModes_[static_cast<std::size_t>(channel)];
        for (std::uint32_t index = 0; index < delivered; ++index) {
            values[index] = CounterValueAt(signal, mode, counterRate_, channel, nextSample + index);
        }
    }
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}

std::int32_t Card::ReadTtl(std::uint32_t* values, std::uint32_t& count) {
    if (!measuring_) return kMeasurementNotStarted;
    if (ttlLineMask_ == 0) return kChannelNotInList;
    if (count > analogBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (!AnalogSupplyScripted() && analogBuffer_.Overrun(now)) return Overrun();

    // The TTL lines are sampled with the analog scan.
    const std::uint32_t delivered =
        Deliverable(count, analogBuffer_.Waiting(TtlReader(), now), AnalogSupplyScripted(), Scenario::Reads::Ttl);
    // The TTL lines have their own position in the analog buffer: reading them takes nothing away
    // from the analog channels, and the reverse.
    std::uint64_t& nextSample = analogBuffer_.NextSample(TtlReader());
    if (scenario_.ScriptsTtlWords() && delivered > 0) {
        std::fill(values, values + delivered, scenario_.NextTtlWord());
    } else {
        for (std::uint32_t index = 0; index < delivered; ++index) {
            values[index] = TtlWordAt(nextSample + index, analogRate_, ttlLineMask_);
        }
    }
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}

std::uint32_t Card::ExtensionFlags() const { return settings_.spectrumExtension ? 1u : 0u; }

std::int32_t Card::AddSpectrumEntry(const std::array<std::int32_t, 6>& settings, double scale,
                                    std::int32_t& entryNumber) {
    // The first setting names the analog input, the double scales the
    // magnitudes; the other settings are reserved and must be 0.
    if (!settings_.spectrumExtension) return kExtensionMissing;
    const std::int32_t channel = settings[0];
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    for (std::size_t index = 1; index < settings.size(); ++index) {
        if (settings[index] != 0) return kInvalidSetting;
    }
    if (!std::isfinite(scale) || scale <= 0.0) return kInvalidSetting;
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    if (measuring_) return kMeasurementRunning;
    // The same input may be watched by several entries, for instance with different scales. The
    // number handed back is the place in the list and loses its meaning when ClearAllChannelLists
    // empties it.
    spectrumEntries_.emplace_back(channel, scale);
    entryNumber = static_cast<std::int32_t>(spectrumEntries_.size() - 1);
    return kSuccess;
}

// count is the room in spectrum on entry and the number of magnitudes written on return. Success
// with a count of 0 is the normal answer while too few values have been read; only ReadAnalog
// feeds the entries, so an input that is not read stays there.
std::int32_t Card::ReadSpectrum(std::int32_t entryNumber, double* spectrum, std::int32_t& count) {
    if (!settings_.spectrumExtension) return kExtensionMissing;
    if (!measuring_) return kMeasurementNotStarted;
    if (entryNumber < 0 || static_cast<std::size_t>(entryNumber) >= spectrumEntries_.size()) return kNoSpectrumEntry;
    std::uint32_t capacity = static_cast<std::uint32_t>(count);
    capacity = scenario_.LimitDelivery(Scenario::Reads::Spectrum, capacity);
    count = static_cast<std::int32_t>(
        spectrumEntries_[static_cast<std::size_t>(entryNumber)].Read(spectrum, capacity, scenario_.SpectrumValues()));
    return kSuccess;
}

void Card::RecordForSpectra(int channel, const double* volts, std::uint32_t count, std::size_t stride) {
    for (SpectrumEntry& entry : spectrumEntries_) {
        if (entry.Channel() == channel) entry.Record(volts, count, stride);
    }
}

// Works without a measurement and without owning the card. The signal is evaluated at the present
// clock time, so the buffers' positions do not move.
std::int32_t Card::ReadSingleVoltage(std::int32_t channel, double& volts) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    const AnalogSignal signal = EffectiveSignal(channel);
    const double seconds = static_cast<double>(clock_.NowMicroseconds()) * 1e-6;
    switch (signal.kind) {
        case AnalogSignalKind::Sine:
            volts = SaturatedVolts(signal.offsetVolts + signal.amplitudeVolts * std::sin(2.0 * 3.14159265358979323846 *
                                                                                         signal.frequencyHz * seconds));
            break;
        // Drawn through the same call as in ReadAnalog, so a single reading also uses up a value
        // of the channel's script.
        case AnalogSignalKind::Sequence: volts = scenario_.NextAnalogValue(channel); break;
        // At 2.5 s and 1000 samples per second this gives 2500; it is an index and is not
        // saturated.
        case AnalogSignalKind::SampleIndex: volts = std::floor(seconds * analogRate_); break;
        case AnalogSignalKind::Recording:
            volts = SaturatedVolts(signal.offsetVolts + signal.recording->VoltsAtSecond(seconds));
            break;
        case AnalogSignalKind::Constant:
        case AnalogSignalKind::AnalogOutput: volts = SaturatedVolts(signal.offsetVolts); break;
    }
    return kSuccess;
}

// The mode is kept by the device, not by the session, and EffectiveSignal applies it when it next
// computes the input's signal.
std::int32_t Card::SetInputMode(std::int32_t channel, std::int32_t mode) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    if (mode < 0 || mode >= kInputModeCount) return kInvalidInputMode;
    device_.SetInputMode(channel, mode);
    return kSuccess;
}

std::int32_t Card::ResetInputModes() {
    device_.ResetInputModes();
    return kSuccess;
}

std::int32_t Card::ReadPin(std::int32_t pin, std::int32_t& state) {
    if (pin < 0 || pin >= kTtlLineCount) return kInvalidChannel;
    // A script for the pin takes precedence over the state that WritePin stored.
    state = scenario_.ScriptsPinStates(pin) ? scenario_.NextPinState(pin) : device_.PinState(pin);
    return kSuccess;
}

std::int32_t Card::WritePin(std::int32_t pin, std::int32_t state) {
    if (pin < 0 || pin >= kTtlLineCount) return kInvalidChannel;
    if (device_.PinFixed(pin)) return kPinDirectionFixed;
    device_.SetPinState(pin, state);
    return kSuccess;
}

std::int32_t Card::WriteAnalogOutput(std::int32_t channel, double volts) {
    if (channel < 0 || channel >= kAnalogOutputCount) return kInvalidChannel;
    // The finite check is needed for NaN, which would pass the comparison with the limit. The
    // limit itself is allowed in both directions.
    if (!std::isfinite(volts) || std::fabs(volts) > kOutputLimitVolts) return kVoltageOutOfRange;
    // An input wired to this output gets the voltage when EffectiveSignal next runs for it.
    device_.SetOutputVolts(channel, volts);
    return kSuccess;
}
