// The recorder on a stream of the test's own, fed blocks as an owner
// publishes them: it lines the inputs up at the first sample that all of
// them have, writes whole rows in sample order, ends when the time is over
// or the measurement ends, and ends at a gap with the rows before it in the
// file, never past it. And on a shared card of the test's own, a recorder
// that looks at the card while a program takes it records that program's
// measurement.
#include "record.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "card_session.h"
#include "device_stream.h"
#include "raw_area.h"
#include "recording_files.h"
#include "settings.h"
#include "test_shared_card.h"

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

// Ctrl-C or the page's stop: the values that came since the last take are
// written too, not lost with the end.
TEST_F(Recorder, AStopTakesWhatCameSinceTheLastTakeBeforeItEnds) {
    const auto recorder = Made();
    recorder->Follow(card_);
    Publish(0, 0, 100);
    Publish(2, 0, 100);
    recorder->Take();
    ASSERT_EQ(recorder->Now().rows, 100u);
    Publish(0, 100, 40);
    Publish(2, 100, 40);
    recorder->Stop("stopped");
    const MeasurementRecorder::Summary summary = recorder->Now();
    EXPECT_EQ(summary.state, MeasurementRecorder::State::Ended);
    EXPECT_EQ(summary.rows, 140u);
    EXPECT_EQ(RecordOutcomeLine(summary),
              "280 values written to " + path_ + ": 140 of each of inputs 0, 2 at 1000/s; stopped");
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 141u);
    EXPECT_EQ(lines.back(), Row(139));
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

TEST_F(Recorder, AMeasurementOfCountersAloneIsNoneToRecord) {
    card_.measurement.analogChannels.clear();
    card_.measurement.analogRate = 0.0;
    card_.measurement.counterChannels = {0};
    const auto recorder = Made();
    recorder->Follow(card_);
    EXPECT_EQ(recorder->Now().state, MeasurementRecorder::State::Failed);
    EXPECT_EQ(RecordOutcomeLine(recorder->Now()), "the measurement of process 4242 (trambo) streams no analog input");
}

// For the recorder's look in the middle of a take.
struct LookWhileTaking {
    std::function<void()> look;
    int looks = 0;

    static void Look(void* context) {
        auto* self = static_cast<LookWhileTaking*>(context);
        ++self->looks;
        self->look();
    }
};

// A program takes the shared card for a measurement after another has ended
// on it, while a recorder waits: the recorder looks at the card in the
// middle of the take, when the program has stored itself as the owner and
// its write has not ended (the one moment a process can be stopped in with
// the card taken), and records the new measurement from its first value,
// never the one before it.
TEST(RecorderOnTheSharedCard, StartingWhileAProgramTakesTheCardRecordsTheNewMeasurement) {
    TestSharedCard card;
    std::string error;
    const std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
    ASSERT_NE(control, nullptr) << error;
    for (const char* setting : {"noise 0", "analog 0 index", "analog 2 constant 1.25"}) {
        ASSERT_TRUE(control->Set(setting, 0, error)) << error;
    }
    RawArea area(card.Name());
    ASSERT_TRUE(area.Mapped());
    const SimulationSettings settings = DefaultSettings();
    CardClock clock;
    clock.UseVirtualTime(0);
    CardSession program(settings.cards.at(0), DeviceCard(area->cards[0]), settings, clock);
    // The measurement before: input 1 at 500 values a second, ended.
    ASSERT_EQ(program.AddAnalogChannel(1), kSuccess);
    ASSERT_EQ(program.SetAnalogRate(500.0), kSuccess);
    ASSERT_EQ(program.ConfigMeasure(), kSuccess);
    ASSERT_EQ(program.StartMeasure(), kSuccess);
    ASSERT_EQ(program.StopMeasure(), kSuccess);
    const std::uint32_t before = program.Device().Picture().number;

    RecordingFolder folder;
    const std::string path = folder.Path() + "/taken.csv";
    MeasurementRecorder recorder(control->ReadStream(0), path, RecordFormat::Csv, 0.1);
    MeasurementStatus seen;
    LookWhileTaking moment;
    moment.look = [&] {
        const CardStatus now = control->Status().cards.at(0);
        seen = now.measurement;
        recorder.Follow(now);
    };
    moment.look();
    ASSERT_EQ(recorder.Now().state, MeasurementRecorder::State::Waiting);

    // The next: inputs 0 and 2 at 1000 values a second.
    ASSERT_EQ(program.ClearAllChannelLists(), kSuccess);
    ASSERT_EQ(program.AddAnalogChannel(0), kSuccess);
    ASSERT_EQ(program.AddAnalogChannel(2), kSuccess);
    ASSERT_EQ(program.SetAnalogRate(1000.0), kSuccess);
    ASSERT_EQ(program.ConfigMeasure(), kSuccess);
    DeviceCard::SetTakeObserver(LookWhileTaking::Look, &moment);
    const std::int32_t started = program.StartMeasure();
    DeviceCard::SetTakeObserver(nullptr, nullptr);
    ASSERT_EQ(started, kSuccess);
    ASSERT_EQ(moment.looks, 1) << "in the middle of the take";
    EXPECT_TRUE(seen.running);
    EXPECT_EQ(seen.processId, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(seen.analogChannels, (std::vector<int>{0, 2})) << "the new owner with its own measurement";
    EXPECT_EQ(seen.analogRate, 1000.0);
    EXPECT_EQ(seen.number, before + 1);
    EXPECT_EQ(recorder.Now().state, MeasurementRecorder::State::Recording);

    // Its first 100 ms of values, read as a program reads them.
    DeviceStream(area->cards[0].stream).Watch(600000000);  // longer than any run of the test
    clock.UseVirtualTime(100000);
    clock.OnLibraryCall();
    for (const int input : {0, 2}) {
        std::vector<std::int32_t> raw(100);
        std::vector<double> volts(100);
        std::uint32_t count = 100;
        ASSERT_EQ(program.ReadAnalog(input, raw.data(), volts.data(), count), kSuccess);
        ASSERT_EQ(count, 100u);
    }
    recorder.Take();
    const MeasurementRecorder::Summary summary = recorder.Now();
    EXPECT_EQ(RecordOutcomeLine(summary),
              "200 values written to " + path + ": 100 of each of inputs 0, 2 at 1000/s; the 0.1 s given are over");
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[0], "input 0 (V),input 2 (V)");
    for (int sample = 0; sample < 100; ++sample) EXPECT_EQ(lines[sample + 1], std::to_string(sample) + ",1.25");
    EXPECT_EQ(program.StopMeasure(), kSuccess);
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
