/*
 * Runs one simulated measurement: it turns elapsed card time into sample counts and fills the
 * caller's arrays with analog, counter and TTL values. Configure prepares the waveforms and Start
 * sets both sample buffers going; until then the counts and reads are refused. A read first takes
 * in trigger events and signal changes from the device, then tests for an overrun, settles how
 * many values it may deliver, produces them from the reader's position and advances it. The
 * scenario can replace counts and values or shorten a delivery along the way. Analog channels and
 * TTL lines share one buffer, and counters have their own.
 */
#include "measurement.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "device_stream.h"
#include "error_codes.h"

namespace {

// Limits to the largest 32-bit count; a cast alone would keep the low bits and could report a
// large backlog as a small one.
std::uint32_t ClampToCount(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

Measurement::Measurement(DeviceCard device, const MeasurementSetup& setup, const InputSignals& inputs,
                         Scenario& scenario, SpectrumEntries& spectra, const SimulationSettings& settings,
                         const CardClock& clock)
    : device_(device),
      setup_(setup),
      inputs_(inputs),
      scenario_(scenario),
      spectra_(spectra),
      settings_(settings),
      clock_(clock) {}

// Waveforms are stored by channel number, not by place in the list. The effective signal is a
// snapshot: an input wired to an analog output keeps the voltage found here until the waveforms
// are built again.
void Measurement::BuildWaveforms() {
    for (const int channel : setup_.analogChannels) {
        const AnalogSignal signal = inputs_.EffectiveSignal(channel);
        waveforms_[static_cast<std::size_t>(channel)] =
            AnalogWaveform(signal, device_.NoiseVolts(), setup_.analogRate, channel);
    }
}

// Reads the generation before building, so a signal changed meanwhile is noticed by the next
// FollowDevice rather than lost.
void Measurement::Configure() {
    signalGenerationSeen_ = device_.SignalGeneration();
    BuildWaveforms();
    configured_ = true;
}

// Sets the time origin and resets what belongs to a single run. It does not take the card or check
// that Configure has run; both are up to the caller.
void Measurement::Start() {
    const std::int64_t now = clock_.NowMicroseconds();
    std::int64_t firstSample = now;
    bool never = false;
    awaitingTriggerEvent_ = false;
    if (setup_.externalTrigger) {
        const TriggerSetting trigger = device_.Trigger();
        // Only After has a first sample known in advance, now plus the delay: 1.5 seconds add
        // 1500000 microseconds. In the other modes the buffers start with none, and Manual gets
        // one later through StartAt in FollowDevice.
        never = trigger.mode != TriggerMode::After;
        awaitingTriggerEvent_ = trigger.mode == TriggerMode::Manual;
        // Events counted before the start are not to trigger this run, so their number is the mark
        // to compare with.
        triggerEventsSeen_ = device_.TriggerEvents();
        if (!never) firstSample += static_cast<std::int64_t>(trigger.delaySeconds * 1e6);
    }
    startMicroseconds_ = now;
    firstSampleMicroseconds_ = firstSample;
    // Both buffers get the same first moment and the same room per channel but their own rates, so
    // equal sample indexes in the two need not mean equal times.
    analogBuffer_.Start(setup_.analogRate, firstSample, never, settings_.bufferValuesPerChannel, AnalogReaderCount());
    counterBuffer_.Start(setup_.counterRate, firstSample, never, settings_.bufferValuesPerChannel,
                         setup_.counterChannels.size());
    spectra_.Restart();
    running_ = true;
    valuesDelivered_ = 0;
    overrunPublished_ = false;
    // The panel learned of the wait with the picture that went out with the card.
    triggerPublished_ = setup_.externalTrigger;
}

// Built from the set-up alone, so it can be made before Start, as the panel's view of what is
// about to run.
MeasurementPicture Measurement::Picture() const {
    MeasurementPicture picture;
    static const std::string kProgram = OwnProgramName();
    picture.program = kProgram;
    picture.analogRate = setup_.analogRate;
    picture.counterRate = setup_.counterRate;
    // Each channel sets the bit of its number: channels 1 and 3 give 10.
    for (const int channel : setup_.analogChannels) picture.analogChannels |= 1u << channel;
    for (const int channel : setup_.counterChannels) picture.counterChannels |= 1u << channel;
    picture.ttlLines = setup_.ttlLineMask;
    picture.waitingForTrigger = setup_.externalTrigger;
    return picture;
}

// Leaves the waveforms and configured_ in place; only the buffers and the running state end.
void Measurement::Stop() {
    analogBuffer_.Stop();
    counterBuffer_.Stop();
    running_ = false;
}

// All TTL lines together take one extra reader, as a single word holds them: 2 analog channels
// with any lines need 3 readers.
std::size_t Measurement::AnalogReaderCount() const {
    return setup_.analogChannels.size() + (setup_.ttlLineMask != 0 ? 1 : 0);
}

// Called with the same now that the caller then uses for its overrun test. It has to come first,
// since an event taken in here resets the start of both buffers.
void Measurement::FollowDevice(std::int64_t now) {
    if (awaitingTriggerEvent_ && device_.TriggerEvents() != triggerEventsSeen_) {
        // The panel's event: values from its moment on (not before the start).
        awaitingTriggerEvent_ = false;
        // Converts from system time to card time before comparing. The later of start and event
        // wins, so an event stamped before the start does not reach back beyond it.
        firstSampleMicroseconds_ =
            std::max(startMicroseconds_, clock_.FromSystemMicroseconds(device_.LastTriggerMicroseconds()));
        analogBuffer_.StartAt(firstSampleMicroseconds_);
        counterBuffer_.StartAt(firstSampleMicroseconds_);
    }
    // Waits for a real sample and not just for the event or the delay's beginning; a sample in
    // either buffer is enough. The flag makes it a single notice per run.
    if (triggerPublished_ && !awaitingTriggerEvent_ &&
        analogBuffer_.SamplesTaken(now) + counterBuffer_.SamplesTaken(now) > 0) {
        triggerPublished_ = false;
        device_.PublishWaitingForTrigger(false);
    }
    // Rebuilding leaves the readers' positions alone, so values go on from the next index with the
    // new signal. Values that were waiting but not read also follow the new signal.
    if (device_.SignalGeneration() != signalGenerationSeen_) {
        // A signal changed (the panel's set): the next values follow it.
        signalGenerationSeen_ = device_.SignalGeneration();
        BuildWaveforms();
    }
}

// The notice goes out once per run, the error at each call, so a program that keeps reading does
// not flood the device with notices.
std::int32_t Measurement::Overrun() {
    if (!overrunPublished_) device_.PublishOverrun();
    overrunPublished_ = true;
    return kBufferOverrun;
}

// Expects firstSample to be the position before the read. Only analog reads call it, so the
// delivered total leaves out counter and TTL values.
void Measurement::PublishRead(int channel, const double* volts, std::uint32_t count, std::size_t stride,
                              std::uint64_t firstSample) {
    valuesDelivered_ += count;
    device_.PublishDelivered(valuesDelivered_);
    // Takes the newest value of an interleaved channel: 5 values with a stride of 2 end at index
    // 8. Nothing is taken from an empty read, where count - 1 would wrap.
    if (count > 0) device_.PublishLatestVolts(channel, volts[(count - 1) * stride]);
    DeviceStream(device_.StreamRecord()).Publish(channel, volts, count, stride, firstSample);
}

// A scripted count stands in for the card's own, which is then not asked.
std::int32_t Measurement::AnalogValuesReady(std::uint32_t& readyCount) {
    if (!running_) return kMeasurementNotStarted;
    if (scenario_.ScriptsReadyCounts(Scenario::Counts::Analog)) {
        readyCount = scenario_.NextReadyCount(Scenario::Counts::Analog);
        return kSuccess;
    }
    return AnalogValuesWaiting(readyCount);
}

// A scripted counter count likewise bypasses the device and the buffer, independently of whether
// the analog counts are scripted.
std::int32_t Measurement::CounterValuesReady(std::uint32_t& readyCount) {
    if (!running_) return kMeasurementNotStarted;
    if (scenario_.ScriptsReadyCounts(Scenario::Counts::Counter)) {
        readyCount = scenario_.NextReadyCount(Scenario::Counts::Counter);
        return kSuccess;
    }
    return CounterValuesWaiting(readyCount);
}

// The script is asked first: with scripted counts the real backlog does not matter, and the buffer
// is not even asked for an overrun.
bool Measurement::Overran(Scenario::Counts counts, SampleBuffer& buffer, std::int64_t now) {
    return !scenario_.ScriptsReadyCounts(counts) && buffer.Overrun(now);
}

// Limits a read to what has been sampled: 200 wanted with 50 waiting leaves 50. With scripted
// counts all 200 pass, as the program was told a count the buffer knows nothing of. The scenario's
// own limit comes last in both cases.
std::uint32_t Measurement::Deliverable(Scenario::Reads read, std::uint32_t wanted, std::uint64_t waiting) {
    // The TTL lines are sampled with the analog scan.
    const Scenario::Counts counts =
        read == Scenario::Reads::Counter ? Scenario::Counts::Counter : Scenario::Counts::Analog;
    // At most the values wanted, so it fits.
    const std::uint32_t deliverable = scenario_.ScriptsReadyCounts(counts)
                                          ? wanted
                                          : static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, waiting));
    return scenario_.LimitDelivery(read, deliverable);
}

// Serves plain and interleaved reads alike. The pointers must already stand at the channel's first
// slot, and stride is the distance to its next one. The caller advances the position.
void Measurement::AnalogValues(int channel, std::uint64_t firstSample, std::uint32_t count, std::size_t stride,
                               std::int32_t* raw, double* volts) {
    const AnalogWaveform& waveform = waveforms_[static_cast<std::size_t>(channel)];
    if (waveform.Kind() == AnalogSignalKind::Sequence) {
        // The scenario's sequence gives one value a read, throughout.
        if (count == 0) return;
        const double value = scenario_.NextAnalogValue(channel);
        // With 3 values and a stride of 2 this writes indexes 0, 2 and 4, leaving the slots
        // between them to the other channel.
        for (std::size_t at = 0; at < std::size_t{count} * stride; at += stride) {
            volts[at] = value;
            raw[at] = RawFromVolts(value);
        }
    } else if (stride == 1) {
        waveform.Fill(firstSample, count, raw, volts);
    } else {
        waveform.FillStrided(firstSample, count, stride, raw, volts);
    }
}

// One scripted value fills the whole read; otherwise each value follows from its absolute sample
// index, so consecutive reads join up.
void Measurement::CounterValues(int counter, std::uint64_t firstSample, std::uint32_t count, std::int32_t* values) {
    if (scenario_.ScriptsCounterValues(counter) && count > 0) {
        std::fill(values, values + count, scenario_.NextCounterValue(counter));
        return;
    }
    CounterSignal signal;
    // Asked for at each read, which is why a changed counter frequency needs no part in
    // BuildWaveforms.
    signal.inputFrequencyHz = device_.CounterFrequency(counter);
    const CounterMode mode = setup_.counterModes[static_cast<std::size_t>(counter)];
    for (std::uint32_t index = 0; index < count; ++index) {
        values[index] = CounterValueAt(signal, mode, setup_.counterRate, counter, firstSample + index);
    }
}

// Works like CounterValues: one scripted word for the whole read, or a word computed for each
// sample index at the analog rate.
void Measurement::TtlWords(std::uint64_t firstSample, std::uint32_t count, std::uint32_t* words) {
    if (scenario_.ScriptsTtlWords() && count > 0) {
        std::fill(words, words + count, scenario_.NextTtlWord());
        return;
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        words[index] = TtlWordAt(firstSample + index, setup_.analogRate, setup_.ttlLineMask);
    }
}

// The slowest reader sets the number, as a scan is complete only when each channel has its value.
// An empty list would return the maximum, so callers must make sure there is a channel.
std::uint64_t Measurement::AnalogScansWaiting(std::int64_t now) const {
    std::uint64_t scans = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t reader = 0; reader < setup_.analogChannels.size(); ++reader) {
        scans = std::min(scans, analogBuffer_.Waiting(reader, now));
    }
    return scans;
}

std::int32_t Measurement::AnalogValuesWaiting(std::uint32_t& readyCount) {
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (analogBuffer_.Overrun(now)) return Overrun();
    // Keeps AnalogScansWaiting from being asked with an empty list. TTL lines alone still have a
    // count, from their own reader.
    if (setup_.analogChannels.empty()) {
        readyCount = setup_.ttlLineMask != 0 ? ClampToCount(analogBuffer_.Waiting(TtlReader(), now)) : 0;
        return kSuccess;
    }
    // Readers may stand at different places outside streaming mode: with 30 and 10 values waiting,
    // 10 are ready.
    std::uint64_t ready = AnalogScansWaiting(now);
    // In streaming mode the count covers the values of all channels together.
    if (setup_.streaming) ready *= setup_.analogChannels.size();
    readyCount = ClampToCount(ready);
    return kSuccess;
}

std::int32_t Measurement::CounterValuesWaiting(std::uint32_t& readyCount) {
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (counterBuffer_.Overrun(now)) return Overrun();
    // Without counters the loop does not run, so the start value 0 is the answer; otherwise the
    // maximum gives way to the first reader's backlog.
    std::uint64_t ready = setup_.counterChannels.empty() ? 0 : std::numeric_limits<std::uint64_t>::max();
    for (std::size_t reader = 0; reader < setup_.counterChannels.size(); ++reader) {
        ready = std::min(ready, counterBuffer_.Waiting(reader, now));
    }
    readyCount = ClampToCount(ready);
    return kSuccess;
}

// Takes in count the number wanted and returns the number delivered, possibly 0. Errors leave
// count and the reader's position as they were.
std::int32_t Measurement::ReadAnalog(std::int32_t channel, std::int32_t* raw, double* volts, std::uint32_t& count) {
    if (!running_) return kMeasurementNotStarted;
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    const std::vector<int>& list = setup_.analogChannels;
    const auto listed = std::find(list.begin(), list.end(), channel);
    if (listed == list.end()) return kChannelNotInList;
    // The buffer holds its values per channel; in streaming mode the count
    // covers every channel of a scan.
    const std::uint32_t perChannel = setup_.streaming ? count / static_cast<std::uint32_t>(list.size()) : count;
    if (perChannel > analogBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (Overran(Scenario::Counts::Analog, analogBuffer_, now)) return Overrun();
    if (setup_.streaming) return ReadAnalogScans(raw, volts, count);

    // Start numbered the readers in list order, so the place in the list selects the buffer's
    // reader.
    const auto reader = static_cast<std::size_t>(listed - list.begin());
    const std::uint32_t delivered = Deliverable(Scenario::Reads::Analog, count, analogBuffer_.Waiting(reader, now));
    std::uint64_t& nextSample = analogBuffer_.NextSample(reader);
    AnalogValues(channel, nextSample, delivered, 1, raw, volts);
    // Recording and publishing need the values just written and the old position; the advance
    // therefore comes last. It uses the delivered number, so values held back remain for the next
    // read.
    spectra_.Record(channel, volts, delivered, 1);
    PublishRead(channel, volts, delivered, 1, nextSample);
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}

// Streaming mode: one read delivers whole scans, the channels' values
// interleaved in the order of the channel list.
std::int32_t Measurement::ReadAnalogScans(std::int32_t* raw, double* volts, std::uint32_t& count) {
    // Relies on the checks in ReadAnalog, above all that the list is not empty, since it divides
    // by the number of channels.
    const std::int64_t now = clock_.NowMicroseconds();
    const std::vector<int>& list = setup_.analogChannels;
    const auto channels = static_cast<std::uint32_t>(list.size());
    const std::uint64_t waitingScans = AnalogScansWaiting(now);
    // Rounds down to whole scans: 10 values over 4 channels become 2 scans, so 8 values are asked
    // for.
    const std::uint32_t wantedScans = count / channels;
    const std::uint32_t delivered =
        Deliverable(Scenario::Reads::Analog, wantedScans * channels, waitingScans * channels);
    // A limit from the scenario may cut through a scan; 7 values over 4 channels leave 1 scan.
    // Without this rounding the channels' positions would drift apart.
    const std::uint32_t scans = delivered / channels;
    for (std::size_t reader = 0; reader < list.size(); ++reader) {
        const int channel = list[reader];
        std::uint64_t& nextSample = analogBuffer_.NextSample(reader);
        // Offsetting by the reader puts each channel in its own column of the interleaved arrays,
        // with the channel count as stride.
        AnalogValues(channel, nextSample, scans, channels, raw + reader, volts + reader);
        spectra_.Record(channel, volts + reader, scans, channels);
        PublishRead(channel, volts + reader, scans, channels, nextSample);
        nextSample += scans;
    }
    // Counts the values of all channels, matching what AnalogValuesReady reports in streaming
    // mode.
    count = scans * channels;
    return kSuccess;
}

// Delivers one counter at a time even when analog reads are streaming; count is checked against
// the counter buffer as it stands.
std::int32_t Measurement::ReadCounter(std::int32_t channel, std::int32_t* values, std::uint32_t& count) {
    if (!running_) return kMeasurementNotStarted;
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    const std::vector<int>& list = setup_.counterChannels;
    const auto listed = std::find(list.begin(), list.end(), channel);
    if (listed == list.end()) return kChannelNotInList;
    if (count > counterBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (Overran(Scenario::Counts::Counter, counterBuffer_, now)) return Overrun();

    const auto reader = static_cast<std::size_t>(listed - list.begin());
    const std::uint32_t delivered = Deliverable(Scenario::Reads::Counter, count, counterBuffer_.Waiting(reader, now));
    std::uint64_t& nextSample = counterBuffer_.NextSample(reader);
    CounterValues(channel, nextSample, delivered, values);
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}

// Shares the analog buffer's capacity and overrun but keeps its own position, so analog reads do
// not use up TTL words. An empty mask means there is no TTL reader to ask.
std::int32_t Measurement::ReadTtl(std::uint32_t* values, std::uint32_t& count) {
    if (!running_) return kMeasurementNotStarted;
    if (setup_.ttlLineMask == 0) return kChannelNotInList;
    if (count > analogBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    // The TTL lines are sampled with the analog scan.
    if (Overran(Scenario::Counts::Analog, analogBuffer_, now)) return Overrun();

    // The TTL kind selects the scenario's limit for TTL reads, while Deliverable still goes by the
    // analog counts to decide whether the backlog applies.
    const std::uint32_t delivered = Deliverable(Scenario::Reads::Ttl, count, analogBuffer_.Waiting(TtlReader(), now));
    std::uint64_t& nextSample = analogBuffer_.NextSample(TtlReader());
    TtlWords(nextSample, delivered, values);
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}

// Spectra come from values that the analog reads have recorded, not from the buffer, so this
// neither follows the device nor moves a position.
std::int32_t Measurement::ReadSpectrum(std::int32_t entryNumber, double* spectrum, std::int32_t& count) {
    if (!running_) return kMeasurementNotStarted;
    return spectra_.Read(entryNumber, spectrum, count, scenario_);
}
