// A signal setting written back as text and read again: the words of a
// settings line give the signal that gives those words (every kind of analog
// signal, and the trigger), and the panel's short form of each is what its
// status and page show.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "recording_files.h"
#include "signal_setting.h"

namespace {

// The kind after this one. The switch names any kind added to the card, so
// that it gets a case below.
std::optional<AnalogSignalKind> NextKind(AnalogSignalKind kind) {
    // There is no default label, so a compiler that warns about unhandled enum values can point at
    // a kind left out here. The chain has to start at Sine and pass through each kind once,
    // because the coverage loop below follows it from there and stops at nullopt.
    switch (kind) {
        case AnalogSignalKind::Sine: return AnalogSignalKind::Constant;
        case AnalogSignalKind::Constant: return AnalogSignalKind::Sequence;
        case AnalogSignalKind::Sequence: return AnalogSignalKind::SampleIndex;
        case AnalogSignalKind::SampleIndex: return AnalogSignalKind::AnalogOutput;
        case AnalogSignalKind::AnalogOutput: return AnalogSignalKind::Recording;
        case AnalogSignalKind::Recording: return std::nullopt;
    }
    // Reached only by a value that no case names; the empty result ends a loop that follows the
    // chain.
    return std::nullopt;
}

// Takes the words after the input number and puts "analog 3 " in front, so the reader sees a whole
// settings line. If the reader gave another kind of setting, std::get would throw and the test
// would fail there.
AnalogSignal ReadAnalog(const std::string& words) {
    const SignalSetting setting = ReadAnalogSetting(LineWords("analog 3 " + words));
    return std::get<AnalogInputSetting>(setting).signal;
}

// Compares field by field with exact equality, also for the doubles: both signals come from text,
// so equal words must give equal numbers. A field added to AnalogSignal stays unchecked until it
// gets a line here.
void ExpectSameSignal(const AnalogSignal& read, const AnalogSignal& again) {
    EXPECT_EQ(again.kind, read.kind);
    EXPECT_EQ(again.frequencyHz, read.frequencyHz);
    EXPECT_EQ(again.amplitudeVolts, read.amplitudeVolts);
    EXPECT_EQ(again.offsetVolts, read.offsetVolts);
    EXPECT_EQ(again.sequence, read.sequence);
    EXPECT_EQ(again.outputChannel, read.outputChannel);
    EXPECT_EQ(again.recordingSource.path, read.recordingSource.path);
    EXPECT_EQ(again.recordingSource.voltsPerFullScale, read.recordingSource.voltsPerFullScale);
    EXPECT_EQ(again.recordingSource.textRatePerSecond, read.recordingSource.textRatePerSecond);
    // An assertion rather than an expectation, because the block below dereferences both pointers
    // after testing only one. It leaves this helper, not the calling test.
    ASSERT_EQ(again.recording == nullptr, read.recording == nullptr);
    if (read.recording != nullptr) {
        // Compares the samples, not the pointers, so the two readings may each hold a recording of
        // their own.
        EXPECT_EQ(again.recording->volts, read.recording->volts);
    }
}

TEST(SignalWords, EveryKindOfAnalogSignalReadsBackFromItsSettingWordsAndShowsItsShortForm) {
    RecordingFolder folder;
    const std::string text = folder.WriteVoltages("volts.txt", {0.5, -1.25, 2.0});
    const std::string sound = folder.Write("tone.wav", WavBytes(8000, {0.0, 0.5, -0.5}));
    struct Case {
        std::string words;  // after "analog <input>", as written back
        std::string shown;
    };
    // The words are already in the form the writer gives, so they can be compared as text. An
    // offset of zero is left out, and the short form puts a plus sign before a positive one.
    // Numbers keep six digits: 250000 stays plain, while 3000000 becomes 3e+06. The short form
    // drops the values of a sequence and the rate of a file.
    std::vector<Case> cases = {
        {"sine 48.8 2.5", "sine 48.8 Hz 2.5 V"},
        {"sine 1 1 1.5", "sine 1 Hz 1 V +1.5 V"},
        {"sine 0.1 0.5 -2", "sine 0.1 Hz 0.5 V -2 V"},
        {"sine 1.5e-05 0 0.001", "sine 1.5e-05 Hz 0 V +0.001 V"},
        {"sine 250000 10", "sine 250000 Hz 10 V"},
        {"constant 2.5", "constant 2.5 V"},
        {"constant -0.003", "constant -0.003 V"},
        {"constant 0", "constant 0 V"},
        {"sequence 1 -2.5 3e+06 0.125", "sequence"},
        {"index", "index"},
        {"output 3", "output 3"},
        {"file " + text + " rate 1000", "file " + text},
    };
    // Sound files are tried only where they can be read; the text file above covers the Recording
    // kind in either case. The two entries differ in the number after the path, which the setting
    // words keep and the short form drops.
    if (ReadsSoundFiles()) {
        cases.push_back({"file " + sound + " 2.5", "file " + sound});
        cases.push_back({"file " + sound + " 10", "file " + sound});
    }
    // Holds the kinds the reader returned, not those the words suggest, so a line read as the
    // wrong kind does not count as coverage.
    std::vector<AnalogSignalKind> covered;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.words);
        const AnalogSignal read = ReadAnalog(each.words);
        covered.push_back(read.kind);
        EXPECT_EQ(AnalogSignalWords(read, SignalForm::SettingWords), each.words);
        EXPECT_EQ(AnalogSignalWords(read, SignalForm::Shown), each.shown);
        // If the words matched above, this reads equal text twice. If they did not, it tells
        // whether only the spelling changed or the signal too.
        ExpectSameSignal(read, ReadAnalog(AnalogSignalWords(read, SignalForm::SettingWords)));
    }
    for (std::optional<AnalogSignalKind> kind = AnalogSignalKind::Sine; kind; kind = NextKind(*kind)) {
        EXPECT_NE(std::find(covered.begin(), covered.end(), *kind), covered.end())
            << "a kind without a case: " << static_cast<int>(*kind);
    }
}

// What the settings reader takes in other forms, written back as the one
// form of its words.
TEST(SignalWords, OtherFormsOfASettingAreWrittenBackInTheOneForm) {
    // These cases compare text only, since the written form can lose digits: 12.345678 comes back
    // as 12.3457, a slightly different voltage. An offset of 0 or -0 is dropped, as both compare
    // equal to zero.
    const struct {
        const char* given;
        const char* written;
    } kCases[] = {
        {"sine 48.80 2.50 0", "sine 48.8 2.5"},
        {"sine 5 1e0 -0", "sine 5 1"},
        {"constant 1e1", "constant 10"},
        {"constant 12.345678", "constant 12.3457"},  // six digits, as the panel shows
    };
    for (const auto& each : kCases) {
        EXPECT_EQ(AnalogSignalWords(ReadAnalog(each.given), SignalForm::SettingWords), each.written) << each.given;
    }
}

TEST(SignalWords, TheTriggerReadsBackFromItsSettingWordsAndShowsItsShortForm) {
    const struct {
        const char* words;  // after "trigger"
        const char* shown;
        TriggerMode mode;
        double delaySeconds;  // After alone: the others have none
    } kCases[] = {
        {"after 3", "after 3 s", TriggerMode::After, 3.0}, {"after 0.25", "after 0.25 s", TriggerMode::After, 0.25},
        {"after 0", "after 0 s", TriggerMode::After, 0.0}, {"never", "never", TriggerMode::Never, 0.0},
        {"manual", "manual", TriggerMode::Manual, 0.0},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.words);
        const auto read = std::get<TriggerSetting>(ReadTriggerSetting(LineWords(std::string("trigger ") + each.words)));
        EXPECT_EQ(read.mode, each.mode);
        // The delay is checked against the table only for After; the zeros in the other rows are
        // fillers.
        if (each.mode == TriggerMode::After) {
            EXPECT_EQ(read.delaySeconds, each.delaySeconds);
        }
        EXPECT_EQ(TriggerWords(read, SignalForm::SettingWords), each.words);
        EXPECT_EQ(TriggerWords(read, SignalForm::Shown), each.shown);
        const auto again = std::get<TriggerSetting>(
            ReadTriggerSetting(LineWords("trigger " + TriggerWords(read, SignalForm::SettingWords))));
        EXPECT_EQ(again.mode, read.mode);
        // Compared in every mode, so two readings of "never" or "manual" must also leave equal
        // delays, whatever the value is.
        EXPECT_EQ(again.delaySeconds, read.delaySeconds);
    }
}

}  // namespace
