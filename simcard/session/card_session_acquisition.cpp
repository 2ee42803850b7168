// Acquisition: the counts of values ready, the reads of a running
// measurement, an overrun, and what a read publishes for the panel.
#include "card_session.h"

#include <algorithm>
#include <limits>

#include "device_stream.h"

namespace {

// Saturates instead of wrapping: a plain cast would turn 4294967296 into 0, so a huge backlog
// would look like nothing waiting.
std::uint32_t ClampToCount(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Brings the running measurement up to date with the card's shared state. The counts and reads
// that use the buffers call it before they test for an overrun or ask what is waiting, because a
// trigger event taken in here moves the moment from which both buffers count.
void CardSession::FollowDevice(std::int64_t now) {
    if (awaitingTriggerEvent_ && device_.TriggerEvents() != triggerEventsSeen_) {
        // The panel's event: values from its moment on (not before the start).
        awaitingTriggerEvent_ = false;
        // The event's time is in system microseconds and is converted to the card clock first. An
        // event stamped before the start is raised to the start, so no value is older than the
        // measurement.
        firstSampleMicroseconds_ =
            std::max(startMicroseconds_, clock_.FromSystemMicroseconds(device_.LastTriggerMicroseconds()));
        analogBuffer_.StartAt(firstSampleMicroseconds_);
        counterBuffer_.StartAt(firstSampleMicroseconds_);
    }
    // The waiting flag is withdrawn once per start, when either buffer has taken its first sample.
    // With a delayed start that is after the delay has run out, not at StartMeasure.
    if (triggerPublished_ && !awaitingTriggerEvent_ &&
        analogBuffer_.SamplesTaken(now) + counterBuffer_.SamplesTaken(now) > 0) {
        triggerPublished_ = false;
        device_.PublishWaitingForTrigger(false);
    }
    // Compares a generation number rather than the signals themselves. Only listed channels are
    // rebuilt; the sample positions stay, so the new waveform continues at the next sample index.
    if (device_.SignalGeneration() != signalGenerationSeen_) {
        // A signal changed (the panel's set): the next values follow it.
        signalGenerationSeen_ = device_.SignalGeneration();
        for (const int channel : analogList_) BuildWaveform(channel);
    }
}

// Tells the device once per measurement, yet returns the error on each call. StartMeasure clears
// the flag, so a later measurement can report its own overrun.
std::int32_t CardSession::Overrun() {
    if (!overrunPublished_) device_.PublishOverrun();
    overrunPublished_ = true;
    return kBufferOverrun;
}

// Must run before the caller advances its sample position, since firstSample is the index of
// volts[0]. The counter and TTL reads do not come through here, so valuesDelivered_ counts analog
// values only.
void CardSession::PublishRead(int channel, const double* volts, std::uint32_t count, std::size_t stride,
                              std::uint64_t firstSample) {
    valuesDelivered_ += count;
    device_.PublishDelivered(valuesDelivered_);
    // The last value of this channel lies at (count - 1) * stride: with 4 values and a stride of 3
    // that is index 9. The test for 0 keeps count - 1 from wrapping around.
    if (count > 0) device_.PublishLatestVolts(channel, volts[(count - 1) * stride]);
    DeviceStream(device_.StreamRecord()).Publish(channel, volts, count, stride, firstSample);
}

// A scripted supply answers from the scenario alone: neither the clock nor the buffer is
// consulted, and FollowDevice does not run on that path.
std::int32_t CardSession::AnalogValuesReady(std::uint32_t& readyCount) {
    if (!measuring_) return kMeasurementNotStarted;
    if (AnalogSupplyScripted()) {
        readyCount = scenario_.NextReadyCount(Scenario::Counts::Analog);
        return kSuccess;
    }
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (analogBuffer_.Overrun(now)) return Overrun();
    // With no analog channel listed, the TTL reader's backlog is the count; with no TTL line
    // either, the count is 0.
    if (analogList_.empty()) {
        readyCount = ttlLineMask_ != 0 ? ClampToCount(analogBuffer_.Waiting(TtlReader(), now)) : 0;
        return kSuccess;
    }
    // The smallest backlog decides, so that each listed channel can deliver the reported count.
    // With 120 and 80 values waiting the result is 80, or 160 in streaming mode. The starting
    // maximum cannot survive, as the list is not empty here.
    std::uint64_t ready = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t reader = 0; reader < analogList_.size(); ++reader) {
        ready = std::min(ready, analogBuffer_.Waiting(reader, now));
    }
    // In streaming mode the count covers the values of all channels together.
    if (streamingMode_) ready *= analogList_.size();
    readyCount = ClampToCount(ready);
    return kSuccess;
}

// Counterpart of AnalogValuesReady on the counter buffer, which has its own rate and its own
// overrun. Streaming mode does not change this count.
std::int32_t CardSession::CounterValuesReady(std::uint32_t& readyCount) {
    if (!measuring_) return kMeasurementNotStarted;
    if (CounterSupplyScripted()) {
        readyCount = scenario_.NextReadyCount(Scenario::Counts::Counter);
        return kSuccess;
    }
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (counterBuffer_.Overrun(now)) return Overrun();
    // An empty list has to start at 0, because the loop would not run and the maximum would be
    // reported as ready.
    std::uint64_t ready = counterList_.empty() ? 0 : std::numeric_limits<std::uint64_t>::max();
    for (std::size_t reader = 0; reader < counterList_.size(); ++reader) {
        ready = std::min(ready, counterBuffer_.Waiting(reader, now));
    }
    readyCount = ClampToCount(ready);
    return kSuccess;
}

// Decides how many values a read hands out: wanted, cut to what is waiting, then cut by the
// scenario. With 500 wanted and 120 waiting, at most 120 go on to LimitDelivery. A scripted supply
// skips the backlog, so all 500 do.
std::uint32_t CardSession::Deliverable(std::uint32_t wanted, std::uint64_t waiting, bool supplyScripted,
                                       Scenario::Reads kind) {
    return scenario_.LimitDelivery(kind,
                                   supplyScripted ? wanted : ClampToCount(std::min<std::uint64_t>(wanted, waiting)));
}

// On entry count is the number wanted, on success the number delivered, which may be smaller or 0;
// an error leaves it as it was. The caller's arrays must have room for the number wanted.
std::int32_t CardSession::ReadAnalog(std::int32_t channel, std::int32_t* raw, double* volts, std::uint32_t& count) {
    if (!measuring_) return kMeasurementNotStarted;
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    // The position in the list is also the channel's reader number in the buffer, so the order in
    // which channels were added matters beyond this lookup.
    const auto listed = std::find(analogList_.begin(), analogList_.end(), channel);
    if (listed == analogList_.end()) return kChannelNotInList;
    // The buffer holds its values per channel; in streaming mode the count
    // covers every channel of a scan.
    const std::uint32_t perChannel = streamingMode_ ? count / static_cast<std::uint32_t>(analogList_.size()) : count;
    // With a capacity of 1000 and 4 channels, a streaming read may ask for 4000 values; outside
    // streaming mode the limit is 1000. The division is sound because the channel was just found,
    // so the list is not empty.
    if (perChannel > analogBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (!AnalogSupplyScripted() && analogBuffer_.Overrun(now)) return Overrun();
    // In streaming mode the channel only has to be a listed one; the read then delivers the values
    // of all listed channels.
    if (streamingMode_) return ReadAnalogScans(raw, volts, count);

    const auto reader = static_cast<std::size_t>(listed - analogList_.begin());
    const std::uint32_t delivered =
        Deliverable(count, analogBuffer_.Waiting(reader, now), AnalogSupplyScripted(), Scenario::Reads::Analog);
    const AnalogSignal& signal = signals_[static_cast<std::size_t>(channel)];
    // A reference, so the addition further down moves the reader's own position. Until then it
    // holds the index of the first value delivered.
    std::uint64_t& nextSample = analogBuffer_.NextSample(reader);
    if (signal.kind == AnalogSignalKind::Sequence) {
        // The scenario is asked for one value per read, which fills the whole delivery. A read
        // that delivers nothing does not ask for one.
        if (delivered > 0) {
            const double value = scenario_.NextAnalogValue(channel);
            std::fill(volts, volts + delivered, value);
            std::fill(raw, raw + delivered, RawFromVolts(value));
        }
    } else {
        waveforms_[static_cast<std::size_t>(channel)].Fill(nextSample, delivered, raw, volts);
    }
    // Spectra and panel get the values while nextSample still names the first of them; only then
    // does the position advance, by what was delivered and not by what was wanted.
    RecordForSpectra(channel, volts, delivered, 1);
    PublishRead(channel, volts, delivered, 1, nextSample);
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}

// Streaming mode: one read delivers whole scans, the channels' values
// interleaved in the order of the channel list.
std::int32_t CardSession::ReadAnalogScans(std::int32_t* raw, double* volts, std::uint32_t& count) {
    // ReadAnalog has already checked the count, followed the device and tested for an overrun, so
    // this must be entered through it.
    const std::int64_t now = clock_.NowMicroseconds();
    const std::uint32_t channels = static_cast<std::uint32_t>(analogList_.size());
    std::uint64_t waitingScans = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t reader = 0; reader < analogList_.size(); ++reader) {
        waitingScans = std::min(waitingScans, analogBuffer_.Waiting(reader, now));
    }
    // Only whole scans are asked for: 100 values over 3 channels become 33 scans, or 99 values.
    const std::uint32_t wantedScans = count / channels;
    const std::uint32_t values =
        Deliverable(wantedScans * channels, waitingScans * channels, AnalogSupplyScripted(), Scenario::Reads::Analog);
    // The scenario's limit counts values and may end inside a scan. Dividing again drops the
    // partial scan, so all readers advance by the same number.
    const std::uint32_t scans = values / channels;
    for (std::size_t reader = 0; reader < analogList_.size(); ++reader) {
        const int channel = analogList_[reader];
        std::uint64_t& nextSample = analogBuffer_.NextSample(reader);
        const AnalogSignal& signal = signals_[static_cast<std::size_t>(channel)];
        if (signal.kind == AnalogSignalKind::Sequence && scans > 0) {
            const double value = scenario_.NextAnalogValue(channel);
            // Each channel starts at its list position and steps over the others: with 3 channels,
            // the second one writes indexes 1, 4, 7 and so on.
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
        nextSample += scans;
    }
    count = scans * channels;
    return kSuccess;
}

// Follows the same steps as ReadAnalog on the counter buffer, but has no streaming form and
// neither records for spectra nor publishes values to the panel.
std::int32_t CardSession::ReadCounter(std::int32_t channel, std::int32_t* values, std::uint32_t& count) {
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
        // The input frequency is fetched from the device at each read, so a change shows in the
        // next read without any rebuilding. One read uses a single frequency throughout.
        CounterSignal signal;
        signal.inputFrequencyHz = device_.CounterFrequency(channel);
        const CounterMode mode = counterModes_[static_cast<std::size_t>(channel)];
        for (std::uint32_t index = 0; index < delivered; ++index) {
            // Each value is computed from its absolute sample index, so splitting a stretch into
            // several reads does not restart the count of samples.
            values[index] = CounterValueAt(signal, mode, counterRate_, channel, nextSample + index);
        }
    }
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}

// Reads through a reader of its own in the analog buffer, so its position is independent of the
// analog channels. Capacity, overrun and a scripted supply are therefore the analog ones, while
// the delivery limit is the TTL kind.
std::int32_t CardSession::ReadTtl(std::uint32_t* values, std::uint32_t& count) {
    if (!measuring_) return kMeasurementNotStarted;
    if (ttlLineMask_ == 0) return kChannelNotInList;
    if (count > analogBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    FollowDevice(now);
    if (!AnalogSupplyScripted() && analogBuffer_.Overrun(now)) return Overrun();

    // The TTL lines are sampled with the analog scan.
    const std::uint32_t delivered =
        Deliverable(count, analogBuffer_.Waiting(TtlReader(), now), AnalogSupplyScripted(), Scenario::Reads::Ttl);
    std::uint64_t& nextSample = analogBuffer_.NextSample(TtlReader());
    if (scenario_.ScriptsTtlWords() && delivered > 0) {
        std::fill(values, values + delivered, scenario_.NextTtlWord());
    } else {
        for (std::uint32_t index = 0; index < delivered; ++index) {
            // The word holds the lines of the mask at one sample, timed by the analog rate even
            // when no analog channel is listed.
            values[index] = TtlWordAt(nextSample + index, analogRate_, ttlLineMask_);
        }
    }
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}
