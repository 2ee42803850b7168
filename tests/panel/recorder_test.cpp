// The recorder on a stream of the test's own, fed blocks as an owner
// publishes them: it lines the inputs up at the first sample that all of
// them have, writes whole rows in sample order, ends when the time is over
// or the measurement ends, and ends at a gap with the rows before it in the
// file, never past it.
#include "record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "device_stream.h"
#include "recording_files.h"

namespace {

class Recorder : public ::testing::Test {
protected:
    Recorder() {
        card_.cardId = 0;
        card_.serialNumber = "QV2-104233";
        card_.measurement.running = true;
        card_.measurement.processId = 4242;
        card_.measurement.program = "trambo";
        card_.measurement.analogRate = 1000.0;
        card_.measurement.analogChannels = {0, 2};
        card_.measurement.number = 7;
        record_.measurement.store(7);
    }

    // A read of count values of an input from its sample first: each value
    // is the input's number plus the sample's thousandth, so that every
    // value of the file tells where it came from.
    void Publish(int input, std::uint64_t first, std::uint32_t count) {
        std::vector<double> volts(count);
        for (std::uint32_t index = 0; index < count; ++index) volts[index] = Value(input, first + index);
        DeviceStream(record_).Publish(input, volts.data(), count, 1, first);
    }
    static double Value(int input, std::uint64_t sample) {
        return static_cast<float>(input + static_cast<double>(sample) / 1000.0);
    }
    std::unique_ptr<MeasurementRecorder> Made(double seconds = 0.0) {
        return std::make_unique<MeasurementRecorder>(std::make_unique<CardStreamReader>(record_), path_,
                                                     RecordFormat::Csv, seconds);
    }
    // The file's rows, the header first.
    std::vector<std::string> Lines() const {
        std::ifstream file(path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    static std::string Row(std::uint64_t sample) {
        std::ostringstream row;
        row << Value(0, sample) << "," << Value(2, sample);
        return row.str();
    }

    AreaStream record_{};
    CardStatus card_;
    RecordingFolder folder_;
    std::string path_ = folder_.Path() + "/taken.csv";
};

TEST_F(Recorder, LinesTheInputsUpAtTheFirstSampleAllHaveAndWritesWholeRows) {
    const auto recorder = Made();
    // It came between the two reads of a pass: input 2's block of the pass
    // is its first, input 0's first is of the next pass.
    Publish(2, 100, 100);
    Publish(0, 200, 100);
    Publish(2, 200, 100);
    Publish(0, 300, 50);
    recorder->Follow(card_);
    recorder->Take();
    EXPECT_EQ(recorder->Now().state, MeasurementRecorder::State::Recording);
    EXPECT_EQ(recorder->Now().rows, 100u) << "samples 200 to 299: input 2 has no more yet";
    Publish(2, 300, 100);
    recorder->Take();
    EXPECT_EQ(recorder->Now().rows, 150u);
    card_.measurement.running = false;
    recorder->Follow(card_);
    const MeasurementRecorder::Summary summary = recorder->Now();
    EXPECT_EQ(summary.state, MeasurementRecorder::State::Ended);
    EXPECT_EQ(RecordOutcomeLine(summary),
              "300 values written to " + path_ + ": 150 of each of inputs 0, 2 at 1000/s; the measurement ended");

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 151u);
    EXPECT_EQ(lines[0], "input 0 (V),input 2 (V)");
    for (std::uint64_t row = 0; row < 150; ++row) EXPECT_EQ(lines[row + 1], Row(200 + row)) << row;
}

TEST_F(Recorder, EndsWhenTheSecondsGivenAreOver) {
    const auto recorder = Made(0.25);
    recorder->Follow(card_);
    for (std::uint64_t first = 0; first < 1000; first += 100) {
        Publish(0, first, 100);
        Publish(2, first, 100);
    }
    recorder->Take();
    EXPECT_EQ(recorder->Now().state, MeasurementRecorder::State::Ended);
    EXPECT_EQ(recorder->Now().rows, 250u);
    EXPECT_EQ(recorder->Now().outcome, "the 0.25 s given are over");
    EXPECT_EQ(Lines().size(), 251u);
    EXPECT_EQ(Lines().back(), Row(249));
}

TEST_F(Recorder, TakesOnlyTheBlocksOfTheMeasurementItRecords) {
    const auto recorder = Made();
    recorder->Follow(card_);
    record_.measurement.store(8);  // another's, after this one
    Publish(0, 0, 10);
    Publish(2, 0, 10);
    recorder->Take();
    EXPECT_EQ(recorder->Now().rows, 0u);
    card_.measurement.number = 8;
    recorder->Follow(card_);
    EXPECT_EQ(recorder->Now().state, MeasurementRecorder::State::Ended) << "another measurement: this one ended";
}

TEST_F(Recorder, KeepsTheFirstReadsOfAMeasurementThatStartsBetweenTwoLooks) {
    card_.measurement.running = false;
    const auto recorder = Made();
    recorder->Follow(card_);
    Publish(0, 0, 100);
    Publish(2, 0, 100);
    recorder->Take();  // before it knows of the measurement
    card_.measurement.running = true;
    recorder->Follow(card_);
    EXPECT_EQ(recorder->Now().rows, 100u);
    EXPECT_EQ(Lines().at(1), Row(0)) << "from the measurement's first value";
}

TEST_F(Recorder, WaitsForAMeasurementThatHasTakenTheCardButNotYetPublishedItsChannels) {
    CardStatus taken = card_;
    taken.measurement.analogChannels.clear();
    taken.measurement.analogRate = 0.0;
    // One that publishes counters alone is a measurement without analog inputs.
    CardStatus counters = taken;
    counters.measurement.counterChannels = {0};
    const auto withCounters = Made();
    withCounters->Follow(counters);
    EXPECT_EQ(withCounters->Now().state, MeasurementRecorder::State::Failed);

    const auto recorder = Made();
    recorder->Follow(taken);
    EXPECT_EQ(recorder->Now().state, MeasurementRecorder::State::Waiting);
    Publish(0, 0, 100);
    Publish(2, 0, 100);
    recorder->Take();
    recorder->Follow(card_);
    EXPECT_EQ(recorder->Now().state, MeasurementRecorder::State::Recording);
    EXPECT_EQ(recorder->Now().rows, 100u);
}

struct GapCase {
    const char* name;
    bool ringOverrun;  // the reader fell behind the ring; else a read larger than the ring
};

class RecorderGap : public Recorder, public ::testing::WithParamInterface<GapCase> {};

TEST_P(RecorderGap, EndsAtTheGapWithTheRowsBeforeIt) {
    const auto recorder = Made();
    recorder->Follow(card_);
    Publish(0, 0, 100);
    Publish(2, 0, 100);
    recorder->Take();
    ASSERT_EQ(recorder->Now().rows, 100u);
    std::uint64_t first = 100;
    if (GetParam().ringOverrun) {
        for (; first < 20000; first += 1000) {
            Publish(0, first, 1000);
            Publish(2, first, 1000);
        }
    } else {
        Publish(0, first, 3 * kAreaStreamWords);
    }
    recorder->Take();
    const MeasurementRecorder::Summary summary = recorder->Now();
    EXPECT_EQ(summary.state, MeasurementRecorder::State::Failed);
    EXPECT_EQ(summary.outcome.rfind("values lost: ", 0), 0u) << summary.outcome;
    EXPECT_NE(summary.outcome.find(path_ + " holds those before"), std::string::npos) << summary.outcome;
    EXPECT_EQ(summary.rows, 100u);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.back(), Row(99));
}

INSTANTIATE_TEST_SUITE_P(Gaps, RecorderGap,
                         ::testing::Values(GapCase{"TheReaderFellBehindTheRing", true},
                                           GapCase{"AReadLargerThanTheRing", false}),
                         [](const ::testing::TestParamInfo<GapCase>& param) { return std::string(param.param.name); });

TEST_F(Recorder, StoppedBeforeAnyMeasurementLeavesNoFile) {
    std::string error;
    ASSERT_TRUE(RecordFile::CheckWritable(path_, error)) << error;
    card_.measurement.running = false;
    const auto recorder = Made();
    recorder->Follow(card_);
    recorder->Stop("stopped");
    EXPECT_EQ(recorder->Now().state, MeasurementRecorder::State::Ended);
    EXPECT_EQ(RecordOutcomeLine(recorder->Now()), "nothing written, no measurement started: stopped");
    EXPECT_FALSE(std::ifstream(path_).good());
}

}  // namespace
