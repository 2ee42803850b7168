// Recorded signals: sound and text files loaded into an input, played looped
// at the card's rate, and every bad file refused with a description that
// names it, within bounded memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "card_bench.h"
#include "error_codes.h"
#include "recording.h"
#include "recording_files.h"
#include "settings.h"
#include "signals.h"

namespace {

// Loads a source the test expects to be good. A refusal is reported with the loader's own problem
// text, but EXPECT lets the function return anyway, so the pointer handed back is empty then and
// the tests put ASSERT_TRUE in front of their look at the values.
std::shared_ptr<const Recording> Load(const RecordingSource& source, std::uint64_t maximumValues = 1000) {
    std::string problem;
    auto recording = LoadRecording(source, problem, maximumValues);
    EXPECT_TRUE(recording) << problem;
    return recording;
}

// Both arrays are sized from the count asked for before ReadAnalog runs. The resize afterwards
// uses whatever count holds then, so if the call lowers it, a short read shows up as a shorter
// vector in the caller's comparison instead of as trailing zeros.
std::vector<double> Streamed(CardOnTheBench& bench, std::uint32_t count) {
    std::vector<std::int32_t> raw(count);
    std::vector<double> volts(count);
    EXPECT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
    volts.resize(count);
    return volts;
}

TEST(Recording, SoundFileValuesAreFractionsOfFullScaleAtTheFilesRate) {
    // WAV files need a build with libsndfile; without it the test is skipped, not failed. The text
    // file tests run in either build.
    if (!ReadsSoundFiles()) GTEST_SKIP() << "built without libsndfile";
    RecordingFolder folder;
    const std::string path = folder.Write("steps.wav", WavBytes(8000, {0.0, 0.5, -0.5, 1.0}));
    const auto recording = Load({path, 2.0, 0.0});
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->ratePerSecond, 8000.0);
    // With 2 V for full scale, 0.5 is exactly 1 V, but 1.0 comes back as 32767/32768 of full
    // scale, about 1.99994 V: the largest positive 16-bit sample is one step short of 32768. The
    // fractions are exact in binary, so plain equality works.
    EXPECT_EQ(recording->volts, (std::vector<double>{0.0, 1.0, -1.0, 2.0 * 32767.0 / 32768.0}));

    // The same file, only with another scale: 0.5 of full scale must now give 5 V, which pins the
    // default at 10 V for full scale.
    const auto fullScaleOfTheInputs = Load({path, kDefaultVoltsPerFullScale, 0.0});
    EXPECT_EQ(fullScaleOfTheInputs->volts[1], 5.0) << "half of full scale is 5 V unless the setting says";
}

TEST(Recording, TextFileHoldsOneVoltagePerLineAtTheRateOfTheSetting) {
    RecordingFolder folder;
    // Six lines, four of them values: the text mixes blanks around a number, a CRLF ending, a
    // comment, an empty line, a plus sign, an exponent and a last line without a newline. None of
    // these may add a value or change one.
    const std::string path = folder.Write("volts.txt", "1.25\n  -0.5 \r\n# a comment\n\n+3\n7e-3");
    const auto recording = Load({path, kDefaultVoltsPerFullScale, 250.0});
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->volts, (std::vector<double>{1.25, -0.5, 3.0, 0.007}));
    EXPECT_EQ(recording->ratePerSecond, 250.0);
}

TEST(Recording, PlaysLoopedAndResampledLinearlyAtTheCardsRate) {
    RecordingFolder folder;
    // Four values a second, played at 8 and at 2 values a second.
    const std::string path = folder.WriteVoltages("ramp.txt", {0.0, 1.0, 2.0, 3.0});
    // The noise is switched off so that the values streamed can be compared exactly.
    CardOnTheBench faster("noise 0\nanalog 0 file " + path + " rate 4\n");
    faster.Start({0}, 8.0, 0, false);
    // 1.5 s at 8 a second gives the 12 values read. Four values at 4 a second make a loop of 1 s,
    // or 8 samples: sample 7 lies at position 3.5, between the last value 3 and the first value 0,
    // so it reads 1.5, and sample 8 starts over at 0.
    faster.Advance(1500000);
    EXPECT_EQ(Streamed(faster, 12), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 1.5, 0, 0.5, 1, 1.5}))
        << "the last value leads back to the first";

    CardOnTheBench slower("noise 0\nanalog 0 file " + path + " rate 4\n");
    // At half the file's rate each sample moves on by two values, so 1 and 3 are passed over, not
    // averaged in: positions 0, 2, 4 (which is 0 again) and 2.
    slower.Start({0}, 2.0, 0, false);
    slower.Advance(2000000);
    EXPECT_EQ(Streamed(slower, 4), (std::vector<double>{0, 2, 0, 2}));

    // At equal rates every sample falls on a value of the file, so the recording must come through
    // unchanged, with no gap or repeat where the loop closes.
    CardOnTheBench same("noise 0\nanalog 0 file " + path + " rate 4\n");
    same.Start({0}, 4.0, 0, false);
    same.Advance(2000000);
    EXPECT_EQ(Streamed(same, 8), (std::vector<double>{0, 1, 2, 3, 0, 1, 2, 3}));
}

TEST(Recording, LoopTooLongForATableIsComputedValueByValueAlike) {
    // 2000 values at one a second become a loop of 400 million at the card's rate.
    std::vector<double> ramp(2000);
    for (std::size_t index = 0; index < ramp.size(); ++index) ramp[index] = static_cast<double>(index) * 0.001;
    RecordingFolder folder;
    const std::string path = folder.WriteVoltages("slow.txt", ramp);
    AnalogSignal signal;
    signal.kind = AnalogSignalKind::Recording;
    // The bound is raised to exactly the ramp's 2000 values, since the default of 1000 in Load
    // would refuse the file.
    signal.recording = Load({path, kDefaultVoltsPerFullScale, 1.0}, 2000);
    const AnalogWaveform waveform(signal, 0.0, 200000.0, 0);
    std::vector<std::int32_t> raw(3);
    std::vector<double> volts(3);
    // Sample 399900000 is taken at 1999.5 s, halfway through the last stretch of the loop, where
    // the signal falls from 1.999 V back to 0. That gives 0.9995 V, and two samples later the
    // fraction of the way is 100002/200000.
    waveform.Fill(200000ull * 1999 + 100000, 3, raw.data(), volts.data());
    // Along this stretch neighbouring samples differ by about 0.00001 V, so the tolerance of 1e-9
    // allows for rounding but would still catch a position that is off by a single sample.
    EXPECT_NEAR(volts[0], 1.999 * 0.5, 1e-9) << "halfway from the last value back to the first";
    EXPECT_NEAR(volts[2], (1.999 - 1.999 * 100002.0 / 200000.0), 1e-9);
    // The raw number has to be the conversion of the very voltage returned beside it, also when
    // values are computed one by one.
    EXPECT_EQ(raw[0], RawFromVolts(volts[0]));
}

TEST(Recording, SingleReadingsFollowTheCardsTimeAndAcCouplingTakesTheMeanAway) {
    RecordingFolder folder;
    const std::string path = folder.WriteVoltages("ramp.txt", {0.0, 1.0, 2.0, 3.0});
    // No "noise 0" here, unlike the streamed tests: the exact comparisons below also show that a
    // single reading carries no noise.
    CardOnTheBench bench("analog 2 file " + path + " rate 4\n");
    double volts = 0;
    // 0.125 s at 4 values a second is position 0.5, between 0 V and 1 V. The later step of 1 s is
    // one whole loop and must lead to the same reading.
    bench.Advance(125000);
    ASSERT_EQ(bench.Get().ReadSingleVoltage(2, volts), kSuccess);
    EXPECT_EQ(volts, 0.5) << "without noise, between the first two values";
    bench.Advance(1000000);
    ASSERT_EQ(bench.Get().ReadSingleVoltage(2, volts), kSuccess);
    EXPECT_EQ(volts, 0.5) << "a second later: looped";
    // The mean of 0, 1, 2 and 3 is 1.5 V, so the same moment that read 0.5 V before now reads -1
    // V. The clock is not advanced in between, which leaves the mode as the only difference.
    ASSERT_EQ(bench.Get().SetInputMode(2, 2), kSuccess);
    ASSERT_EQ(bench.Get().ReadSingleVoltage(2, volts), kSuccess);
    EXPECT_EQ(volts, -1.0);
}

// One refused file for the parameterized test below. The file is made by a function, not when the
// table is built, because each test run has its own folder that exists only while the test runs.
struct BadFile {
    const char* name;
    // Returns the path to put in the setting, which need not be a file at all. A plain function
    // pointer is enough since none of the lambdas captures anything.
    std::string (*make)(const RecordingFolder& folder);
    const char* rest;     // the setting's words behind the path
    const char* problem;  // what the description says behind the file
    bool soundFile;       // without libsndfile, the build says so instead
};

// Makes a WAV file whose length agrees with the number of values its header claims, so that it can
// be refused for that number and not for being cut short. The sum is 44 bytes of header and 2
// bytes a value: 64000001 values make 128000046 bytes, hardly any of them stored.
std::string SparseWavClaiming(const RecordingFolder& folder, long long values) {
    const std::string path = folder.Write("huge.wav", WavBytes(8000, {}, values));
    // The values are a hole in the file: it is as long as it claims, without the bytes.
    EXPECT_EQ(truncate(path.c_str(), 44 + 2 * values), 0);
    return path;
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores. The words behind the path start with a blank because they are appended to it
// directly.
const BadFile kBadFiles[] = {
    {"Missing", [](const RecordingFolder& f) { return f.Path() + "/none.wav"; }, "", "nicht gefunden", false},
    {"Folder", [](const RecordingFolder& f) { return f.Path(); }, "", "ist ein Ordner", false},
    {"Device", [](const RecordingFolder&) { return std::string("/dev/zero"); }, " rate 100", "keine gewoehnliche Datei",
     false},
    {"Empty", [](const RecordingFolder& f) { return f.Write("empty.wav", ""); }, "", "leer", false},
    {"EmptyText", [](const RecordingFolder& f) { return f.Write("empty.txt", "\n# nichts\n  \n"); }, " rate 100",
     "leer", false},
    {"NotAudio", [](const RecordingFolder& f) { return f.Write("notes.wav", "1.5\n2.5\n"); }, "",
     "unbekanntes Format (Text braucht rate <Hz>)", true},
    {"TruncatedHeader",
     [](const RecordingFolder& f) {
         // 30 bytes end inside the 44-byte header, before any sample.
         return f.Write("cut.wav", WavBytes(8000, {0.1, 0.2}).substr(0, 30));
     },
     "", "Kopf beschaedigt oder abgeschnitten", true},
    {"TooLarge", [](const RecordingFolder& f) { return SparseWavClaiming(f, 64000001); }, "", "mehr als 64000000 Werte",
     true},
    {"NotAVoltage", [](const RecordingFolder& f) { return f.Write("bad.txt", "1.5\nzwei\n"); }, " rate 100",
     "Zeile 2 ist keine Spannung", false},
    {"NotFinite", [](const RecordingFolder& f) { return f.Write("inf.txt", "1.5\ninf\n"); }, " rate 100",
     "Zeile 2 ist keine Spannung", false},
    {"LineTooLong", [](const RecordingFolder& f) { return f.Write("long.txt", "1" + std::string(80, '0') + "\n"); },
     " rate 100", "Zeile 1 laenger als 64 Zeichen", false},
};

class BadRecording : public testing::TestWithParam<BadFile> {};

TEST_P(BadRecording, IsRefusedWithTheFileAndTheProblem) {
    RecordingFolder folder;
    const std::string path = GetParam().make(folder);
    SimulationSettings settings = DefaultSettings();
    std::string error;
    EXPECT_FALSE(ApplySettingsText("analog 0 file " + path + GetParam().rest, settings, error));
    // Rows that need libsndfile expect the build's own answer where it is absent. The other rows
    // must give the same problem in both builds, so their refusal may not depend on the library.
    const std::string problem = GetParam().soundFile && !ReadsSoundFiles()
                                    ? "ohne libsndfile gebaut: nur Text mit rate <Hz>"
                                    : GetParam().problem;
    // The line number is that of the settings text. The path is shortened to 36 characters just as
    // in the description, so the test holds however long the temporary folder's path is.
    EXPECT_EQ(error, "Zeile 1: Aufnahme " + ShortenedPath(path, 36) + ": " + problem);
    // The last part of the path with its slash, which shortening has to keep; in the row "Folder"
    // it is the folder's own name.
    const std::string name = path.substr(path.rfind('/'));
    EXPECT_NE(error.find(name), std::string::npos) << "names the file";
    // The settings began as the defaults, where input 0 is a sine, so a refused line must not have
    // put a recording in its place.
    EXPECT_EQ(settings.analog[0].kind, AnalogSignalKind::Sine) << "the input keeps its signal";
}

INSTANTIATE_TEST_SUITE_P(Files, BadRecording, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& param) { return std::string(param.param.name); });

// A value of a text file is one number with one sign at most: anything
// more is refused, naming its line, never read as some other number.
TEST(Recording, ATextValueWithMoreThanOneSignIsNoVoltage) {
    RecordingFolder folder;
    // NAN marks a refusal and has to be tested with isnan, because it compares unequal even to
    // itself.
    const struct {
        const char* value;
        double volts;  // what it is read as; NAN: refused
    } kValues[] = {
        {"+1.5", 1.5},  {"-1.5", -1.5}, {"+-1.5", NAN}, {"-+1.5", NAN}, {"++1.5", NAN},
        {"--1.5", NAN}, {"+", NAN},     {"-", NAN},     {"+ 1.5", NAN},
    };
    for (const auto& example : kValues) {
        const std::string path = folder.Write("signs.txt", std::string("0.5\n") + example.value + "\n");
        SimulationSettings settings = DefaultSettings();
        std::string error;
        const bool read = ApplySettingsText("analog 0 file " + path + " rate 100", settings, error);
        if (std::isnan(example.volts)) {
            EXPECT_FALSE(read) << example.value;
            EXPECT_EQ(error, "Zeile 1: Aufnahme " + ShortenedPath(path, 36) + ": Zeile 2 ist keine Spannung")
                << example.value;
        } else {
            std::string problem;
            // The setting alone shows only whether the text was accepted. Loading the same file
            // directly shows which number was read, so a sign that was silently dropped would be
            // noticed.
            const auto recording = LoadRecording({path, kDefaultVoltsPerFullScale, 100.0}, problem, 10);
            ASSERT_TRUE(recording) << example.value << ": " << problem;
            EXPECT_EQ(recording->volts, (std::vector<double>{0.5, example.volts})) << example.value;
            EXPECT_TRUE(read) << example.value << ": " << error;
        }
    }
}

// The bound is inclusive: four values are refused at a limit of 3 and accepted at 4.
TEST(Recording, TheBoundHoldsForTextWhateverItsSize) {
    RecordingFolder folder;
    const std::string path = folder.WriteVoltages("four.txt", {1, 2, 3, 4});
    std::string problem;
    EXPECT_FALSE(LoadRecording({path, kDefaultVoltsPerFullScale, 10.0}, problem, 3));
    EXPECT_EQ(problem, "Aufnahme " + ShortenedPath(path, 36) + ": mehr als 3 Werte");
    EXPECT_TRUE(LoadRecording({path, kDefaultVoltsPerFullScale, 10.0}, problem, 4));
}

TEST(Recording, SettingWordsAreChecked) {
    RecordingFolder folder;
    // The file itself is good, so the refusals below come from the words of the setting alone.
    const std::string path = folder.WriteVoltages("one.txt", {1});
    const struct {
        std::string words;
        std::string error;
    } cases[] = {
        {"analog 0 file", "Zeile 1: falsche Anzahl Angaben"},
        {"analog 0 file " + path + " rate", "Zeile 1: rate ohne Wert"},
        {"analog 0 file " + path + " rate 0", "Zeile 1: keine Zahl im erlaubten Bereich: \"0\""},
        {"analog 0 file " + path + " 2 rate 5", "Zeile 1: falsche Anzahl Angaben"},
        {"analog 0 file " + path + " speed 5", "Zeile 1: erwartet rate <Hz>: \"speed\""},
        {"analog 0 file " + path + " -1", "Zeile 1: keine Zahl im erlaubten Bereich: \"-1\""},
    };
    for (const auto& [words, expected] : cases) {
        SimulationSettings settings = DefaultSettings();
        std::string error;
        EXPECT_FALSE(ApplySettingsText(words, settings, error)) << words;
        EXPECT_EQ(error, expected) << words;
    }
}

TEST(Recording, LongPathsKeepTheirEnd) {
    EXPECT_EQ(ShortenedPath("/tmp/a.wav", 36), "/tmp/a.wav");
    const std::string deep = "/home/someone/measurements/2024/vibration/pump-7/take-3.wav";
    EXPECT_EQ(ShortenedPath(deep, 36), ".../2024/vibration/pump-7/take-3.wav");
    // Within 30 characters, 27 remain behind the dots. "/vibration/pump-7/take-3.wav" has 28, so
    // the cut moves on to the next slash and the result is only 21 long.
    EXPECT_EQ(ShortenedPath(deep, 30), ".../pump-7/take-3.wav") << "from a whole folder's name on";
    // A single name with no slash to cut at is cut within the name and fills the limit: 3 dots, 13
    // letters and 4 characters of extension make 20.
    EXPECT_EQ(ShortenedPath(std::string(100, 'x') + ".wav", 20), "..." + std::string(13, 'x') + ".wav");
    EXPECT_LE(ShortenedPath(deep, 36).size(), 36u);
}

}  // namespace
