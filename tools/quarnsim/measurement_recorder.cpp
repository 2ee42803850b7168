/*
 * Turns a card's stream of per-input blocks into whole rows of a file. Follow sees the card's
 * status and moves the state from Waiting to Recording and on to an end; Take, called in between,
 * fetches blocks, sorts them into one queue per input and writes the rows that all queues can
 * fill. Blocks taken while Waiting are kept and replayed by Start. The ends all go through End,
 * which closes the file before it publishes the final state. The summary is the part shared with
 * another thread, so it is read and written only under its lock.
 */
#include "measurement_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "channel_ranges.h"
#include "number_text.h"
#include "recording.h"
#include "spin_lock.h"

namespace {

// The wait between takes while there is no rate yet to work one out from.
constexpr double kWaitingTakeSeconds = 0.005;
// Blocks kept while no measurement has been seen yet: the first reads of one
// that starts between two looks at the card.
constexpr std::size_t kMostValuesKeptWaiting = 1 << 16;

}  // namespace

std::string InputsText(const std::vector<int>& inputs) {
    return (inputs.size() == 1 ? "input " : "each of inputs ") + ChannelRangesText(inputs);
}

MeasurementRecorder::MeasurementRecorder(std::unique_ptr<CardStreamReader> reader, std::string path,
                                         RecordFormat format, double seconds)
    : reader_(std::move(reader)), path_(std::move(path)), format_(format), seconds_(seconds) {
    summary_.file = path_;
}

MeasurementRecorder::Summary MeasurementRecorder::Now() const {
    const SpinLock lock(summaryTaken_);
    // A copy made under the lock, so that the caller sees state, rows and outcome that belong
    // together.
    return summary_;
}

bool MeasurementRecorder::Done() const {
    const SpinLock lock(summaryTaken_);
    return summary_.state == State::Ended || summary_.state == State::Failed;
}

double MeasurementRecorder::TakeEverySeconds() const {
    const SpinLock lock(summaryTaken_);
    // Before a recording the rate and the inputs may still be zero or empty, and the division
    // below needs both.
    if (summary_.state != State::Recording) return kWaitingTakeSeconds;
    const double valuesPerSecond = summary_.ratePerSecond * static_cast<double>(summary_.inputs.size());
    const auto ringValues = static_cast<double>(CardStreamReader::RingValues());
    // For example, a ring of 40000 values and 4 inputs at 50000 per second: 10000 / 200000 = 0.05
    // s, cut to 0.02 s.
    return std::clamp(ringValues / 4.0 / valuesPerSecond, 0.001, 0.02);
}

void MeasurementRecorder::Follow(const CardStatus& card) {
    const MeasurementStatus& measurement = card.measurement;
    const State state = Now().state;
    if (state == State::Waiting && measurement.running) {
        Start(card);
    } else if (state == State::Recording && (!measurement.running || measurement.number != measurement_)) {
        // The state is still Recording here, so this take writes rows as usual. It can end the
        // recording itself, at the row limit or at a gap, and that outcome must not be
        // overwritten.
        Take();  // what it published before its end
        if (!Done()) End(State::Ended, "the measurement ended");
    }
}

void MeasurementRecorder::Start(const CardStatus& card) {
    const MeasurementStatus& measurement = card.measurement;
    {
        const SpinLock lock(summaryTaken_);
        // Filled in before the checks below, so that a recording that fails to start still names
        // its measurement and program.
        summary_.inputs = measurement.analogChannels;
        summary_.ratePerSecond = measurement.analogRate;
        summary_.program = measurement.program;
        summary_.processId = measurement.processId;
    }
    if (measurement.analogChannels.empty()) {
        End(State::Failed, "the measurement of process " + std::to_string(measurement.processId) + " (" +
                               measurement.program + ") streams no analog input");
        return;
    }
    measurement_ = measurement.number;
    if (seconds_ > 0.0) {
        // 2.5 s at 1000 values per second are 2500 rows. A time so short that it rounds to 0
        // becomes one row, since a limit of 0 would mean no limit at all.
        rowLimit_ =
            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(seconds_ * measurement.analogRate)));
    }
    const std::string comment = "quarnsim record: analog inputs " + ChannelRangesText(measurement.analogChannels) +
                                " of card " + std::to_string(card.cardId) + " (" + card.serialNumber + ") at " +
                                NumberText(measurement.analogRate) + " values per second, as " + measurement.program +
                                " received them; full scale " + NumberText(kDefaultVoltsPerFullScale) + " V";
    std::string error;
    if (!file_.Open(path_, format_, measurement.analogChannels, measurement.analogRate, comment, error)) {
        End(State::Failed, error);
        return;
    }
    for (const int input : measurement.analogChannels) {
        Column column;
        column.input = input;
        columns_.push_back(column);
    }
    continuity_.Follow(measurement.number, measurement.analogChannels);
    {
        const SpinLock lock(summaryTaken_);
        // Set only once the file is open and the columns are there. From here on Take writes rows
        // instead of keeping blocks, and End leaves the file in place.
        summary_.state = State::Recording;
    }
    // The reads between the start and this look at the card.
    std::vector<StreamBlock> kept;
    kept.swap(waiting_);
    for (const StreamBlock& block : kept) {
        if (!Done()) TakeBlock(block);
    }
    // Once for all the kept blocks: a row can be written only when every input has its value, and
    // the inputs come in separate blocks.
    if (!Done()) WriteRows();
}

void MeasurementRecorder::Take() {
    bool lost = false;
    reader_->Take(taken_, lost);
    const State state = Now().state;
    if (state == State::Waiting) {
        // Kept for a measurement that started before the next look at the
        // card; the oldest go first.
        if (lost) waiting_.clear();
        // After a loss the blocks kept earlier no longer join up with these, so only the new ones
        // stay.
        for (StreamBlock& block : taken_) waiting_.push_back(std::move(block));
        std::size_t values = 0;
        for (const StreamBlock& block : waiting_) values += block.volts.size();
        std::size_t drop = 0;
        // Drops whole blocks, oldest first, until at most 65536 values are left. Blocks of 30000,
        // 30000 and 20000 values make 80000; dropping the first leaves 50000.
        for (; drop < waiting_.size() && values > kMostValuesKeptWaiting; ++drop) {
            values -= waiting_[drop].volts.size();
        }
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(drop));
        return;
    }
    if (state != State::Recording) return;
    // Rows already in the file cannot be joined to what follows a gap, so the recording ends here.
    // With no row written, it can simply begin later.
    if (lost && Now().rows > 0) {
        End(State::Failed, "values lost: the recorder fell behind the card's stream after " +
                               std::to_string(Now().Values()) + " values; " + path_ + " holds those before the gap");
        return;
    }
    if (lost) {
        // Nothing written yet: start again with what comes now.
        for (Column& column : columns_) column = Column{column.input, false, 0, {}};
        continuity_.Restart();
        aligned_ = false;
    }
    for (const StreamBlock& block : taken_) {
        if (Done()) return;
        TakeBlock(block);
    }
    if (!Done()) WriteRows();
}

void MeasurementRecorder::TakeBlock(const StreamBlock& block) {
    const StreamContinuity::Verdict verdict = continuity_.Take(block);
    if (verdict.step == StreamContinuity::Step::Skipped) return;
    // The inputs followed are the columns'.
    Column& column = *std::find_if(columns_.begin(), columns_.end(),
                                   [&](const Column& each) { return each.input == block.channel; });
    if (verdict.step == StreamContinuity::Step::AfterGap) {
        if (Now().rows > 0) {
            End(State::Failed, "values lost: input " + std::to_string(column.input) + " has a gap after " +
                                   std::to_string(Now().Values()) + " values; " + path_ + " holds those before it");
            return;
        }
        aligned_ = false;  // nothing written yet: this input starts again here
    }
    // A first block, or one after a gap, replaces what the column held: a queue must be without
    // holes, because a value's sample number is firstSample plus its place in the queue.
    if (verdict.step != StreamContinuity::Step::Continues) {
        column.started = true;
        column.firstSample = block.firstSample;
        column.volts.assign(block.volts.begin(), block.volts.end());
        return;
    }
    // Leaves out the block's values before firstNew and appends the rest, so firstSample stays as
    // it is.
    column.volts.insert(column.volts.end(), block.volts.begin() + static_cast<std::ptrdiff_t>(verdict.firstNew),
                        block.volts.end());
}

void MeasurementRecorder::WriteRows() {
    if (!aligned_) {
        // The first row: the first sample that every input has.
        if (!std::all_of(columns_.begin(), columns_.end(), [](const Column& column) { return column.started; })) {
            return;
        }
        nextRow_ = 0;
        // The latest start among the inputs. If one begins at sample 100 and another at 164, the
        // first row is 164 and the first input drops its 64 earlier values below.
        for (const Column& column : columns_) nextRow_ = std::max(nextRow_, column.firstSample);
        aligned_ = true;
    }
    std::uint64_t rows = std::numeric_limits<std::uint64_t>::max();
    for (Column& column : columns_) {
        while (!column.volts.empty() && column.firstSample < nextRow_) {
            column.volts.pop_front();
            ++column.firstSample;
        }
        // The shortest queue sets the number of rows. A column that ran empty before it reached
        // nextRow_ counts as 0, so nothing is written until it catches up.
        rows = std::min<std::uint64_t>(rows, column.firstSample == nextRow_ ? column.volts.size() : 0);
    }
    const std::uint64_t written = Now().rows;
    // Cannot wrap below zero: the rows written never pass the limit, and reaching it ends the
    // recording.
    if (rowLimit_ > 0) rows = std::min(rows, rowLimit_ - written);
    if (rows == 0) return;
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(rows) * columns_.size());
    for (std::uint64_t row = 0; row < rows; ++row) {
        // Row by row, one value per column in the order of columns_, which is the order of the
        // inputs given to Open.
        for (const Column& column : columns_) values.push_back(column.volts[static_cast<std::size_t>(row)]);
    }
    for (Column& column : columns_) {
        column.volts.erase(column.volts.begin(), column.volts.begin() + static_cast<std::ptrdiff_t>(rows));
        column.firstSample += rows;
    }
    nextRow_ += rows;
    std::string error;
    if (!file_.Write(values, error)) {
        End(State::Failed, error);
        return;
    }
    {
        const SpinLock lock(summaryTaken_);
        // Counted only after the write succeeded, so that the rows shown are those handed to the
        // file.
        summary_.rows += rows;
    }
    // With a limit of 2500 and 2400 written, 300 waiting rows are cut to 100 and the recording
    // ends here.
    if (rowLimit_ > 0 && written + rows == rowLimit_)
        End(State::Ended, "the " + NumberText(seconds_) + " s given are over");
}

void MeasurementRecorder::Stop(const std::string& why) {
    if (Done()) return;
    // One last take for what was published since the previous one. It may end the recording by
    // itself, and then its outcome stands instead of the given reason.
    if (Now().state == State::Recording) Take();
    if (!Done()) End(State::Ended, why);
}

void MeasurementRecorder::End(State state, const std::string& outcome) {
    const State before = Now().state;
    std::string error;
    // A file that did not close properly is no finished recording, so a normal end becomes a
    // failure.
    if (!file_.Close(error) && state == State::Ended) {
        state = State::Failed;
    }
    // A recording that never started leaves no file of its own behind.
    if (before == State::Waiting) std::remove(path_.c_str());
    // Locked only after the file is closed, so that a reader of the summary does not spin through
    // the file's work. Now() takes the same lock and must not be called from here on.
    const SpinLock lock(summaryTaken_);
    summary_.state = state;
    summary_.outcome = error.empty() ? outcome : error;
}
