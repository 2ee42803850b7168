/*
 * Simulates a measuring card that computes its samples when they are read. Channels and rates are
 * set first, ConfigMeasure builds a waveform for each listed analog channel, StartMeasure starts
 * both sample buffers at one common instant, and the read methods then fill the caller's arrays
 * and move their reader on. The buffers tell for a given clock time how many samples wait and
 * whether they overran; scripted counts in the settings can replace or lower these numbers. The
 * channel lists, rates and start mode stay fixed while measuring_ is set.
 */
#include "card.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "error_codes.h"

namespace {

// A lower bound too: at rates near 0 a sine's table would hold infinitely
// many cycles, and its values would be no numbers.
constexpr double kMinimumRatePerSecond = 0.01;
constexpr double kMaximumRatePerSecond = 200000.0;
constexpr std::int32_t kInputModeCount = 4;
constexpr std::int32_t kAcCouplingMode = 2;

// NaN fails both comparisons and so counts as invalid; the two limits themselves are valid rates.
bool IsValidRate(double rate) { return rate >= kMinimumRatePerSecond && rate <= kMaximumRatePerSecond; }

// A value too large sticks at 4294967295. A plain cast would turn 4294967296 into 0, which a
// caller would take for "nothing ready".
std::uint32_t ClampToCount(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// The value of the n-th read that delivers anything; the last one stays.
template <typename Value>
Value SequenceValue(const std::vector<Value>& sequence, std::size_t& reads) {
    // The sequence must not be empty, because size() - 1 would wrap round and the index would run
    // past the end. With the values 1.5 and 2.0, three reads give 1.5, 2.0 and 2.0.
    const Value value = sequence[std::min(reads, sequence.size() - 1)];
    ++reads;
    return value;
}

}  // namespace

// The identity is copied, but settings and clock are held by reference and must outlive the card.
Card::Card(const CardIdentity& identity, const SimulationSettings& settings, const CardClock& clock)
    : identity_(identity), settings_(settings), clock_(clock), pins_(settings.pins) {}

// Entry numbers handed out by AddSpectrumEntry lose their meaning here. Rates, counter modes,
// input modes, start mode and streaming mode stay as they were.
std::int32_t Card::ClearAllChannelLists() {
    if (measuring_) return kMeasurementRunning;
    analogList_.clear();
    counterList_.clear();
    ttlLineMask_ = 0;
    spectrumEntries_.clear();  // an entry belongs to the set-up of the lists
    configured_ = false;
    return kSuccess;
}

std::int32_t Card::AddAnalogChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    if (measuring_) return kMeasurementRunning;
    // A channel added twice is listed once and still reported as success. Its place in the list is
    // also its reader number in the analog buffer and its place in an interleaved scan.
    if (std::find(analogList_.begin(), analogList_.end(), channel) == analogList_.end()) analogList_.push_back(channel);
    configured_ = false;
    return kSuccess;
}

std::int32_t Card::AddCounterChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    if (measuring_) return kMeasurementRunning;
    if (std::find(counterList_.begin(), counterList_.end(), channel) == counterList_.end()) {
        counterList_.push_back(channel);
    }
    configured_ = false;
    return kSuccess;
}

// The set-up stays configured, because ReadCounter looks the mode up at each read and nothing that
// ConfigMeasure builds depends on it.
std::int32_t Card::SetCounterMode(std::int32_t channel, CounterMode mode) {
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    if (measuring_) return kMeasurementRunning;
    counterModes_[static_cast<std::size_t>(channel)] = mode;
    return kSuccess;
}

std::int32_t Card::AddTtlChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kTtlLineCount) return kInvalidChannel;
    if (measuring_) return kMeasurementRunning;
    ttlLineMask_ |= 1u << channel;
    configured_ = false;
    return kSuccess;
}

std::int32_t Card::SetAnalogRate(double ratePerSecond) {
    if (!IsValidRate(ratePerSecond)) return kInvalidFrequency;
    if (measuring_) return kMeasurementRunning;
    analogRate_ = ratePerSecond;
    // The waveforms were built for the old rate, so ConfigMeasure has to run again before the next
    // start.
    configured_ = false;
    return kSuccess;
}

std::int32_t Card::SetCounterRate(double ratePerSecond) {
    if (!IsValidRate(ratePerSecond)) return kInvalidFrequency;
    if (measuring_) return kMeasurementRunning;
    counterRate_ = ratePerSecond;
    configured_ = false;
    return kSuccess;
}

std::int32_t Card::ConfigCard(std::int32_t startMode, std::int32_t, std::int32_t, std::int32_t) {
    // The first setting chooses how a measurement starts: 0 at once, 1 at an
    // external trigger event. The others are reserved.
    if (startMode != 0 && startMode != 1) return kInvalidSetting;
    if (measuring_) return kMeasurementRunning;
    // Read only by StartMeasure, so a change between ConfigMeasure and StartMeasure still counts
    // and needs no new configuration.
    externalTrigger_ = startMode == 1;
    return kSuccess;
}

// Changes what the counts of AnalogValuesReady and ReadAnalog mean, not how the buffers run: with
// it they cover all listed channels together. Counter and TTL reads are not affected.
std::int32_t Card::SetStreamingMode(bool streaming) {
    if (measuring_) return kMeasurementRunning;
    streamingMode_ = streaming;
    return kSuccess;
}

// Works on a copy of the channel's settings, so the coupling and the wired voltage never change
// the settings themselves. The wire is resolved first: an input wired to an output at 5 V becomes
// a constant 5 V, which AC coupling then brings to 0 V. Sequence and sample index signals pass
// through unchanged in either mode.
AnalogSignal Card::EffectiveSignal(int channel) const {
    AnalogSignal signal = settings_.analog[static_cast<std::size_t>(channel)];
    if (signal.kind == AnalogSignalKind::AnalogOutput) {
        // The wire carries the output's voltage as it stands now; a measurement
        // keeps the voltage it found at ConfigMeasure.
        signal.kind = AnalogSignalKind::Constant;
        signal.offsetVolts = analogOutputs_.Voltage(signal.outputChannel);
    }
    // AC coupling takes the DC part away: a sine's offset, a steady voltage.
    if (inputModes_[static_cast<std::size_t>(channel)] == kAcCouplingMode) {
        if (signal.kind == AnalogSignalKind::Sine || signal.kind == AnalogSignalKind::Constant)
            signal.offsetVolts = 0.0;
        // Adding the negative mean centres the recording on 0 V: with a mean of 1.2 V, a recorded
        // 1.5 V reads as 0.3 V.
        if (signal.kind == AnalogSignalKind::Recording) signal.offsetVolts = -signal.recording->meanVolts;
    }
    return signal;
}

// Takes the input modes, output voltages and analog rate as they stand at this call; a later
// change of mode or output reaches the waveforms only through another call. The counters and TTL
// lines need no preparation, since their values are computed from the sample number at each read.
std::int32_t Card::ConfigMeasure() {
    if (measuring_) return kMeasurementRunning;
    if (analogList_.empty() && counterList_.empty() && ttlLineMask_ == 0) return kChannelListEmpty;
    for (const int channel : analogList_) {
        waveforms_[static_cast<std::size_t>(channel)] =
            AnalogWaveform(EffectiveSignal(channel), settings_.noiseVolts, analogRate_, channel);
    }
    configured_ = true;
    return kSuccess;
}

// The configuration survives StopMeasure, so a measurement can be started again without another
// ConfigMeasure as long as lists and rates stay the same. The positions in scripted counts and
// value sequences are not reset and carry on from the previous measurement.
std::int32_t Card::StartMeasure() {
    if (measuring_) return kMeasurementRunning;
    if (!configured_) return kMeasurementNotConfigured;
    const std::int64_t now = clock_.NowMicroseconds();
    std::int64_t firstSample = now;
    bool never = false;
    if (externalTrigger_) {
        // A negative delay stands for a trigger that does not come: the start succeeds, but the
        // buffers are told that no first sample arrives. A delay of 0.5 s moves the first sample
        // 500000 microseconds on.
        never = settings_.triggerDelaySeconds < 0.0;
        if (!never) firstSample += static_cast<std::int64_t>(settings_.triggerDelaySeconds * 1e6);
    }
    // Both buffers get the same first instant. The analog buffer has one reader per listed channel
    // and one more if TTL lines are listed.
    analogBuffer_.Start(analogRate_, firstSample, never, settings_.bufferValuesPerChannel, AnalogReaderCount());
    counterBuffer_.Start(counterRate_, firstSample, never, settings_.bufferValuesPerChannel, counterList_.size());
    for (SpectrumEntry& entry : spectrumEntries_) entry.Restart();
    measuring_ = true;
    return kSuccess;
}

// Succeeds without a running measurement too, so a caller may stop at any time.
std::int32_t Card::StopMeasure() {
    analogBuffer_.Stop();
    counterBuffer_.Stop();
    measuring_ = false;
    return kSuccess;
}

// Reports what every listed analog channel can deliver, that is, the count of the channel read
// least far. With scripted counts neither the clock nor an overrun plays a part.
std::int32_t Card::AnalogValuesReady(std::uint32_t& readyCount) {
    if (!measuring_) return kMeasurementNotStarted;
    if (AnalogSupplyScripted()) {
        readyCount = analogReady_.Take(settings_.analogReadyCounts);
        return kSuccess;
    }
    const std::int64_t now = clock_.NowMicroseconds();
    if (analogBuffer_.Overrun(now)) return kBufferOverrun;
    if (analogList_.empty()) {
        // With TTL lines alone, the count is that of the TTL reader, which shares the analog
        // buffer. As soon as an analog channel is listed, the TTL reader no longer influences the
        // count.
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
        readyCount = counterReady_.Take(settings_.counterReadyCounts);
        return kSuccess;
    }
    const std::int64_t now = clock_.NowMicroseconds();
    if (counterBuffer_.Overrun(now)) return kBufferOverrun;
    // Without a counter channel the loop does not run, and the starting maximum would be reported
    // as the count; hence the 0.
    std::uint64_t ready = counterList_.empty() ? 0 : std::numeric_limits<std::uint64_t>::max();
    for (std::size_t reader = 0; reader < counterList_.size(); ++reader) {
        ready = std::min(ready, counterBuffer_.Waiting(reader, now));
    }
    readyCount = ClampToCount(ready);
    return kSuccess;
}

// A scripted supply counts as unlimited, so only the wish and the delivery script bound the
// result. Wanted 500 with 300 waiting gives 300, and a script count of 200 lowers that to 200; a
// script count of 400 would not raise it. Each call uses up one script count, even if nothing is
// wanted, so the readers call this only after their checks have passed.
std::uint32_t Card::Deliverable(std::uint32_t wanted, std::uint64_t waiting, bool supplyScripted,
                                const CountScript& deliveries, ScriptCursor& cursor) {
    std::uint32_t deliverable = supplyScripted ? wanted : ClampToCount(std::min<std::uint64_t>(wanted, waiting));
    if (!deliveries.empty()) deliverable = std::min(deliverable, cursor.Take(deliveries));
    return deliverable;
}

// On entry count is the number of values wanted, on success the number delivered, which may be
// smaller or 0. An error leaves count and both arrays untouched.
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
    if (!AnalogSupplyScripted() && analogBuffer_.Overrun(now)) return kBufferOverrun;
    // The channel given only had to be in the list; the scan read delivers all listed channels.
    if (streamingMode_) return ReadAnalogScans(raw, volts, count);

    const auto reader = static_cast<std::size_t>(listed - analogList_.begin());
    const std::uint32_t delivered = Deliverable(count, analogBuffer_.Waiting(reader, now), AnalogSupplyScripted(),
                                                settings_.analogDeliveredCounts, analogDelivered_);
    const AnalogSignal& signal = settings_.analog[static_cast<std::size_t>(channel)];
    std::uint64_t& nextSample = analogBuffer_.NextSample(reader);
    // The kind can be taken from the plain settings, as EffectiveSignal leaves sequences alone.
    // One sequence value fills the whole read, and a read that delivers nothing does not use one
    // up.
    if (signal.kind == AnalogSignalKind::Sequence) {
        if (delivered > 0) {
            const double value = SequenceValue(signal.sequence, analogReads_[static_cast<std::size_t>(channel)]);
            std::fill(volts, volts + delivered, value);
            std::fill(raw, raw + delivered, RawFromVolts(value));
        }
    } else {
        waveforms_[static_cast<std::size_t>(channel)].Fill(nextSample, delivered, raw, volts);
    }
    // The spectra see just the values handed out, so this has to follow the filling. Samples that
    // no one reads do not reach them.
    RecordForSpectra(channel, volts, delivered, 1);
    // nextSample refers to the reader's position inside the buffer, so this is what frees the
    // delivered samples.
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
        // A whole scan needs a value from every channel, so the reader furthest behind decides.
        waitingScans = std::min(waitingScans, analogBuffer_.Waiting(reader, now));
    }
    // Only whole scans are delivered: 10 values wanted from 3 channels make 3 scans, and count
    // comes back as 9.
    const std::uint32_t wantedScans = count / channels;
    const std::uint32_t values = Deliverable(wantedScans * channels, waitingScans * channels, AnalogSupplyScripted(),
                                             settings_.analogDeliveredCounts, analogDelivered_);
    // A scripted delivery need not be a multiple of the channel count; 7 values for 3 channels
    // become 2 scans.
    const std::uint32_t scans = values / channels;
    for (std::size_t reader = 0; reader < analogList_.size(); ++reader) {
        const int channel = analogList_[reader];
        std::uint64_t& nextSample = analogBuffer_.NextSample(reader);
        const AnalogSignal& signal = settings_.analog[static_cast<std::size_t>(channel)];
        if (signal.kind == AnalogSignalKind::Sequence && scans > 0) {
            const double value = SequenceValue(signal.sequence, analogReads_[static_cast<std::size_t>(channel)]);
            // The channel's place in the list is its first index. With 2 channels and 3 scans, the
            // second one fills indexes 1, 3 and 5.
            for (std::size_t at = reader; at < std::size_t{scans} * channels; at += channels) {
                volts[at] = value;
                raw[at] = RawFromVolts(value);
            }
        } else {
            waveforms_[static_cast<std::size_t>(channel)].FillStrided(nextSample, scans, channels, raw + reader,
                                                                      volts + reader);
        }
        RecordForSpectra(channel, volts + reader, scans, channels);
        // All channels advance by the same number of scans, which keeps the interleaved values of
        // later reads aligned.
        nextSample += scans;
    }
    count = scans * channels;
    return kSuccess;
}

// Handles count as ReadAnalog does outside streaming mode, with the counter list, buffer and
// scripts of its own.
std::int32_t Card::ReadCounter(std::int32_t channel, std::int32_t* values, std::uint32_t& count) {
    if (!measuring_) return kMeasurementNotStarted;
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    const auto listed = std::find(counterList_.begin(), counterList_.end(), channel);
    if (listed == counterList_.end()) return kChannelNotInList;
    if (count > counterBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    if (!CounterSupplyScripted() && counterBuffer_.Overrun(now)) return kBufferOverrun;

    const auto reader = static_cast<std::size_t>(listed - counterList_.begin());
    const std::uint32_t delivered = Deliverable(count, counterBuffer_.Waiting(reader, now), CounterSupplyScripted(),
                                                settings_.counterDeliveredCounts, counterDelivered_);
    const CounterSignal& signal = settings_.counters[static_cast<std::size_t>(channel)];
    std::uint64_t& nextSample = counterBuffer_.NextSample(reader);
    if (!signal.sequence.empty() && delivered > 0) {
        std::fill(values, values + delivered,
                  SequenceValue(signal.sequence, counterReads_[static_cast<std::size_t>(channel)]));
    } else {
        const CounterMode mode = counterModes_[static_cast<std::size_t>(channel)];
        for (std::uint32_t index = 0; index < delivered; ++index) {
            // The sample number runs on from read to read, so the values do not depend on how a
            // caller splits its reads.
            values[index] = CounterValueAt(signal, mode, counterRate_, channel, nextSample + index);
        }
    }
    nextSample += delivered;
    count = delivered;
    return kSuccess;
}

// Delivers one word per sample for all listed lines. Supply and overrun follow the analog buffer
// and its script, but the delivery script is the TTL lines' own.
std::int32_t Card::ReadTtl(std::uint32_t* values, std::uint32_t& count) {
    if (!measuring_) return kMeasurementNotStarted;
    if (ttlLineMask_ == 0) return kChannelNotInList;
    if (count > analogBuffer_.Capacity()) return kCountTooLarge;
    const std::int64_t now = clock_.NowMicroseconds();
    if (!AnalogSupplyScripted() && analogBuffer_.Overrun(now)) return kBufferOverrun;

    // The TTL lines are sampled with the analog scan.
    const std::uint32_t delivered = Deliverable(count, analogBuffer_.Waiting(TtlReader(), now), AnalogSupplyScripted(),
                                                settings_.ttlDeliveredCounts, ttlDelivered_);
    std::uint64_t& nextSample = analogBuffer_.NextSample(TtlReader());
    if (!settings_.ttlSequence.empty() && delivered > 0) {
        std::fill(values, values + delivered, SequenceValue(settings_.ttlSequence, ttlReads_));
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

// The entry number is the index in spectrumEntries_: the first entry gets 0, the next 1. The
// channel need not be listed yet, but the entry receives values only once ReadAnalog delivers that
// channel.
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
    // The finite test comes first because NaN would pass the comparison with 0.
    if (!std::isfinite(scale) || scale <= 0.0) return kInvalidSetting;
    if (measuring_) return kMeasurementRunning;
    spectrumEntries_.emplace_back(channel, scale);
    entryNumber = static_cast<std::int32_t>(spectrumEntries_.size() - 1);
    return kSuccess;
}

std::int32_t Card::ReadSpectrum(std::int32_t entryNumber, double* spectrum, std::int32_t& count) {
    if (!settings_.spectrumExtension) return kExtensionMissing;
    if (!measuring_) return kMeasurementNotStarted;
    if (entryNumber < 0 || static_cast<std::size_t>(entryNumber) >= spectrumEntries_.size()) return kNoSpectrumEntry;
    std::uint32_t capacity = static_cast<std::uint32_t>(count);
    if (!settings_.spectrumDeliveredCounts.empty()) {
        // The script can only lower the room the caller offers: 512 with a script count of 128
        // leaves 128.
        capacity = std::min(capacity, spectrumDelivered_.Take(settings_.spectrumDeliveredCounts));
    }
    count = static_cast<std::int32_t>(
        spectrumEntries_[static_cast<std::size_t>(entryNumber)].Read(spectrum, capacity, settings_.spectrumValues));
    return kSuccess;
}

// A stride of 1 means consecutive values; in streaming mode it is the channel count, and volts
// points at the channel's first value. Several entries may watch the same channel, and each gets
// the values.
void Card::RecordForSpectra(int channel, const double* volts, std::uint32_t count, std::size_t stride) {
    for (SpectrumEntry& entry : spectrumEntries_) {
        if (entry.Channel() == channel) entry.Record(volts, count, stride);
    }
}

// Needs no measurement and touches no buffer. Input mode and wired output count as they stand at
// this call, unlike in a measurement, which keeps what ConfigMeasure found.
std::int32_t Card::ReadSingleVoltage(std::int32_t channel, double& volts) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    const AnalogSignal signal = EffectiveSignal(channel);
    const double seconds = static_cast<double>(clock_.NowMicroseconds()) * 1e-6;
    switch (signal.kind) {
        case AnalogSignalKind::Sine:
            volts = signal.offsetVolts +
                    signal.amplitudeVolts * std::sin(2.0 * 3.14159265358979323846 * signal.frequencyHz * seconds);
            break;
        case AnalogSignalKind::Sequence:
            // Shares its position with ReadAnalog, so a single read also moves the sequence on for
            // the streaming reads.
            volts = SequenceValue(signal.sequence, analogReads_[static_cast<std::size_t>(channel)]);
            break;
        // The number of the sample due at this clock time: 2.5 s at 1000 per second gives 2500.
        case AnalogSignalKind::SampleIndex: volts = std::floor(seconds * analogRate_); break;
        case AnalogSignalKind::Recording: volts = signal.offsetVolts + signal.recording->VoltsAtSecond(seconds); break;
        case AnalogSignalKind::Constant:
        // EffectiveSignal has already turned a wired output into a constant, so both kinds find
        // their voltage in the offset.
        case AnalogSignalKind::AnalogOutput: volts = signal.offsetVolts; break;
    }
    return kSuccess;
}

// Allowed during a measurement, whose waveforms keep the old mode; ReadSingleVoltage follows the
// new one at once.
std::int32_t Card::SetInputMode(std::int32_t channel, std::int32_t mode) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    if (mode < 0 || mode >= kInputModeCount) return kInvalidInputMode;
    inputModes_[static_cast<std::size_t>(channel)] = mode;
    return kSuccess;
}

std::int32_t Card::ResetInputModes() {
    inputModes_.fill(0);
    return kSuccess;
}

std::int32_t Card::ReadPin(std::int32_t pin, std::int32_t& state) { return pins_.Read(pin, state); }

std::int32_t Card::WritePin(std::int32_t pin, std::int32_t state) { return pins_.Write(pin, state); }

// Inputs wired to this output see the voltage at the next ConfigMeasure or single read.
std::int32_t Card::WriteAnalogOutput(std::int32_t channel, double volts) {
    return analogOutputs_.Write(channel, volts);
}
