#include "record.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <thread>

#include "number_text.h"
#include "recording.h"

namespace {

// A look at the card's state (a measurement's start or end) this often.
constexpr auto kFollowEvery = std::chrono::milliseconds(100);
constexpr double kWaitingTakeSeconds = 0.005;
// Blocks kept while no measurement has been seen yet: the first reads of one
// that starts between two looks at the card.
constexpr std::size_t kMostValuesKeptWaiting = 1 << 16;

// "0-3", "0, 2, 5-7"
std::string Inputs(const std::vector<int>& inputs) {
    std::string text;
    for (std::size_t at = 0; at < inputs.size();) {
        std::size_t last = at;
        while (last + 1 < inputs.size() && inputs[last + 1] == inputs[last] + 1) ++last;
        if (!text.empty()) text += ", ";
        text += std::to_string(inputs[at]);
        if (last > at) text += "-" + std::to_string(inputs[last]);
        at = last + 1;
    }
    return text;
}

// "input 0", "each of inputs 0-3"
std::string InputsText(const std::vector<int>& inputs) {
    return (inputs.size() == 1 ? "input " : "each of inputs ") + Inputs(inputs);
}

}  // namespace

MeasurementRecorder::MeasurementRecorder(std::unique_ptr<CardStreamReader> reader, std::string path,
                                         RecordFormat format, double seconds)
    : reader_(std::move(reader)), path_(std::move(path)), format_(format), seconds_(seconds) {
    summary_.file = path_;
}

MeasurementRecorder::Summary MeasurementRecorder::Now() const {
    const SummaryLock lock(summaryTaken_);
    return summary_;
}

bool MeasurementRecorder::Done() const {
    const SummaryLock lock(summaryTaken_);
    return summary_.state == State::Ended || summary_.state == State::Failed;
}

double MeasurementRecorder::TakeEverySeconds() const {
    const SummaryLock lock(summaryTaken_);
    if (summary_.state != State::Recording) return kWaitingTakeSeconds;
    const double valuesPerSecond = summary_.ratePerSecond * static_cast<double>(summary_.inputs.size());
    const auto ringValues = static_cast<double>(CardStreamReader::RingValues());
    return std::clamp(ringValues / 4.0 / valuesPerSecond, 0.001, 0.02);
}

void MeasurementRecorder::Follow(const CardStatus& card) {
    const MeasurementStatus& measurement = card.measurement;
    const State state = Now().state;
    if (state == State::Waiting && measurement.running) {
        Start(card);
    } else if (state == State::Recording && (!measurement.running || measurement.number != measurement_)) {
        Take();  // what it published before its end
        if (!Done()) End(State::Ended, "the measurement ended");
    }
}

void MeasurementRecorder::Start(const CardStatus& card) {
    const MeasurementStatus& measurement = card.measurement;
    {
        const SummaryLock lock(summaryTaken_);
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
        rowLimit_ =
            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(seconds_ * measurement.analogRate)));
    }
    const std::string comment = "quarnsim record: analog inputs " + Inputs(measurement.analogChannels) + " of card " +
                                std::to_string(card.cardId) + " (" + card.serialNumber + ") at " +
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
    {
        const SummaryLock lock(summaryTaken_);
        summary_.state = State::Recording;
    }
    // The reads between the start and this look at the card.
    std::vector<StreamedBlock> kept;
    kept.swap(blocks_);
    for (const StreamedBlock& block : kept) {
        if (!Done()) TakeBlock(block);
    }
    if (!Done()) WriteRows();
}

void MeasurementRecorder::Take() {
    std::vector<StreamedBlock> taken;
    bool lost = false;
    reader_->Take(taken, lost);
    const State state = Now().state;
    if (state == State::Waiting) {
        // Kept for a measurement that started before the next look at the
        // card; the oldest go first.
        if (lost) blocks_.clear();
        for (StreamedBlock& block : taken) blocks_.push_back(std::move(block));
        std::size_t values = 0;
        for (const StreamedBlock& block : blocks_) values += block.volts.size();
        std::size_t drop = 0;
        for (; drop < blocks_.size() && values > kMostValuesKeptWaiting; ++drop) values -= blocks_[drop].volts.size();
        blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(drop));
        return;
    }
    if (state != State::Recording) return;
    if (lost && Now().rows > 0) {
        End(State::Failed, "values lost: the recorder fell behind the card's stream after " +
                               std::to_string(Now().Values()) + " values; " + path_ + " holds those before the gap");
        return;
    }
    if (lost) {
        // Nothing written yet: start again with what comes now.
        for (Column& column : columns_) column = Column{column.input, false, 0, {}};
        aligned_ = false;
    }
    for (const StreamedBlock& block : taken) {
        if (Done()) return;
        TakeBlock(block);
    }
    if (!Done()) WriteRows();
}

void MeasurementRecorder::TakeBlock(const StreamedBlock& block) {
    if (block.measurement != static_cast<std::uint8_t>(measurement_)) return;
    const auto found = std::find_if(columns_.begin(), columns_.end(),
                                    [&](const Column& column) { return column.input == block.channel; });
    if (found == columns_.end() || block.volts.empty()) return;
    Column& column = *found;
    const std::uint64_t expected = column.firstSample + column.volts.size();
    if (column.started && block.firstSample > expected) {
        if (Now().rows > 0) {
            End(State::Failed, "values lost: input " + std::to_string(column.input) + " has a gap after " +
                                   std::to_string(Now().Values()) + " values; " + path_ + " holds those before it");
            return;
        }
        column.started = false;  // nothing written yet: this input starts again here
        aligned_ = false;
    }
    if (!column.started) {
        column.started = true;
        column.firstSample = block.firstSample;
        column.volts.assign(block.volts.begin(), block.volts.end());
        return;
    }
    // A block that repeats values already taken adds only what is new.
    const std::uint64_t repeated = std::min<std::uint64_t>(expected - block.firstSample, block.volts.size());
    column.volts.insert(column.volts.end(), block.volts.begin() + static_cast<std::ptrdiff_t>(repeated),
                        block.volts.end());
}

void MeasurementRecorder::WriteRows() {
    if (!aligned_) {
        // The first row: the first sample that every input has.
        if (!std::all_of(columns_.begin(), columns_.end(), [](const Column& column) { return column.started; })) {
            return;
        }
        nextRow_ = 0;
        for (const Column& column : columns_) nextRow_ = std::max(nextRow_, column.firstSample);
        aligned_ = true;
    }
    std::uint64_t rows = std::numeric_limits<std::uint64_t>::max();
    for (Column& column : columns_) {
        while (!column.volts.empty() && column.firstSample < nextRow_) {
            column.volts.pop_front();
            ++column.firstSample;
        }
        rows = std::min<std::uint64_t>(rows, column.firstSample == nextRow_ ? column.volts.size() : 0);
    }
    const std::uint64_t written = Now().rows;
    if (rowLimit_ > 0) rows = std::min(rows, rowLimit_ - written);
    if (rows == 0) return;
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(rows) * columns_.size());
    for (std::uint64_t row = 0; row < rows; ++row) {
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
        const SummaryLock lock(summaryTaken_);
        summary_.rows += rows;
    }
    if (rowLimit_ > 0 && written + rows == rowLimit_)
        End(State::Ended, "the " + NumberText(seconds_) + " s given are over");
}

void MeasurementRecorder::Stop(const std::string& why) {
    if (Done()) return;
    if (Now().state == State::Recording) Take();
    if (!Done()) End(State::Ended, why);
}

void MeasurementRecorder::End(State state, const std::string& outcome) {
    const State before = Now().state;
    std::string error;
    if (!file_.Close(error) && state == State::Ended) {
        state = State::Failed;
    }
    // A recording that never started leaves no file of its own behind.
    if (before == State::Waiting) std::remove(path_.c_str());
    const SummaryLock lock(summaryTaken_);
    summary_.state = state;
    summary_.outcome = error.empty() ? outcome : error;
}

void RunRecorder(MeasurementRecorder& recorder, const std::function<bool(CardStatus&)>& cardNow,
                 const std::atomic<bool>& stop, const std::string& stoppedWhy,
                 const std::function<void(const MeasurementRecorder::Summary&)>& shown) {
    auto lastLook = std::chrono::steady_clock::now() - kFollowEvery;
    MeasurementRecorder::State shownState = recorder.Now().state;
    shown(recorder.Now());
    while (!recorder.Done()) {
        if (stop.load()) {
            recorder.Stop(stoppedWhy);
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook >= kFollowEvery) {
            lastLook = now;
            CardStatus card;
            if (cardNow(card)) {
                recorder.Follow(card);
            } else {
                recorder.Stop("the card is gone");
            }
        }
        if (!recorder.Done()) recorder.Take();
        const MeasurementRecorder::Summary summary = recorder.Now();
        if (summary.state != shownState) {
            shownState = summary.state;
            if (!recorder.Done()) shown(summary);
        }
        if (!recorder.Done()) std::this_thread::sleep_for(std::chrono::duration<double>(recorder.TakeEverySeconds()));
    }
    shown(recorder.Now());
}

std::string RecordOutcomeLine(const MeasurementRecorder::Summary& summary) {
    if (summary.state == MeasurementRecorder::State::Failed) return summary.outcome;
    if (summary.inputs.empty()) return "nothing written, no measurement started: " + summary.outcome;
    return std::to_string(summary.Values()) + " values written to " + summary.file + ": " +
           std::to_string(summary.rows) + " of " + InputsText(summary.inputs) + " at " +
           NumberText(summary.ratePerSecond) + "/s; " + summary.outcome;
}

namespace {

std::atomic<bool> stopRequested{false};

void RequestStop(int) { stopRequested = true; }

}  // namespace

int RecordCommand(DeviceControl& control, std::int32_t cardId, const std::string& path, RecordFormat format,
                  double seconds) {
    const DeviceStatus status = control.Status();
    if (cardId == kAllCards) cardId = status.cards.empty() ? 0 : status.cards.front().cardId;
    std::string error;
    if (format != RecordFormat::Csv && !WritesSoundFiles()) {
        error = "this quarnsim writes CSV only (built without libsndfile): record to a .csv file";
    } else {
        RecordFile::CheckWritable(path, error);
    }
    std::unique_ptr<CardStreamReader> reader = error.empty() ? control.ReadStream(cardId) : nullptr;
    if (reader == nullptr) {
        std::fprintf(stderr, "quarnsim: %s\n", error.c_str());
        return 1;
    }
    MeasurementRecorder recorder(std::move(reader), path, format, seconds);
    stopRequested = false;
    const auto interrupt = std::signal(SIGINT, RequestStop);
    const auto terminate = std::signal(SIGTERM, RequestStop);
    const std::string card = "card " + std::to_string(cardId);
    const auto cardNow = [&](CardStatus& found) {
        for (const CardStatus& each : control.Status().cards) {
            if (each.cardId == cardId) {
                found = each;
                return true;
            }
        }
        return false;
    };
    RunRecorder(recorder, cardNow, stopRequested, "stopped", [&](const MeasurementRecorder::Summary& summary) {
        if (summary.state == MeasurementRecorder::State::Waiting) {
            std::printf("quarnsim record: waiting for a measurement on %s; Ctrl-C ends\n", card.c_str());
        } else if (summary.state == MeasurementRecorder::State::Recording) {
            std::printf("quarnsim record: %s at %s/s of process %u (%s) on %s into %s; Ctrl-C ends\n",
                        InputsText(summary.inputs).c_str(), NumberText(summary.ratePerSecond).c_str(),
                        summary.processId, summary.program.c_str(), card.c_str(), summary.file.c_str());
        }
        std::fflush(stdout);
    });
    std::signal(SIGINT, interrupt);
    std::signal(SIGTERM, terminate);
    const MeasurementRecorder::Summary summary = recorder.Now();
    if (summary.state == MeasurementRecorder::State::Failed) {
        std::fprintf(stderr, "quarnsim: %s\n", summary.outcome.c_str());
        return 1;
    }
    std::printf("quarnsim record: %s\n", RecordOutcomeLine(summary).c_str());
    std::fflush(stdout);
    return 0;
}
