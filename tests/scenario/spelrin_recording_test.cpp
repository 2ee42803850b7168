// spelrin with a recording played into input 0: a sine of 39.0625 Hz
// (8 x 5000 / 1024) and 1 V, from a WAV file and from a text file, recorded
// at spelrin's 5000 values per second or at another rate, shows its peak at
// position 8 and the card's noise elsewhere. A bad file stops every call
// with error -2 and a description that names the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "recording_files.h"
#include "scenario_support.h"

namespace {

constexpr double kSineHz = 39.0625;

// The spectrum values of the last screen, positions 1 to 20.
std::vector<double> LastSpectrum(const std::string& output) {
    const std::string heading = "Spectrum (first 20 Points):\r\n";
    std::vector<double> values;
    std::size_t at = output.rfind(heading);
    if (at == std::string::npos) return values;
    at += heading.size();
    while (values.size() < 20) {
        const std::size_t end = output.find("\r\n", at);
        if (end == std::string::npos) break;
        values.push_back(std::stod(output.substr(at, end - at)));
        at = end + 2;
    }
    return values;
}

struct RecordedSine {
    const char* name;
    std::string (*write)(const RecordingFolder& folder);
    const char* rest;  // the setting's words behind the path
    bool soundFile;
};

// Whole cycles in each file, so that the loop joins without a seam.
const RecordedSine kRecordings[] = {
    {"Wav5000",
     [](const RecordingFolder& f) { return f.Write("sine.wav", WavBytes(5000, SineValues(kSineHz, 0.1, 5000, 1280))); },
     "", true},
    {"Text5000",
     [](const RecordingFolder& f) { return f.WriteVoltages("sine.txt", SineValues(kSineHz, 1.0, 5000, 1280)); },
     " rate 5000", false},
    {"Wav8000Resampled",
     [](const RecordingFolder& f) { return f.Write("sine.wav", WavBytes(8000, SineValues(kSineHz, 0.1, 8000, 1024))); },
     "", true},
    {"Wav44100ResampledAtTwoVoltsFullScale",
     [](const RecordingFolder& f) {
         return f.Write("sine.wav", WavBytes(44100, SineValues(kSineHz, 0.5, 44100, 28224)));
     },
     " 2", true},
    {"Text44100Resampled",
     [](const RecordingFolder& f) { return f.WriteVoltages("sine.txt", SineValues(kSineHz, 1.0, 44100, 28224)); },
     " rate 44100", false},
};

// Whether the library the programs load reads sound files: a build without
// libsndfile (the Windows builds) says so for any of them.
bool CardReadsSoundFiles() {
    static const bool reads = [] {
        RecordingFolder folder;
        ProgramRun run;
        run.program = "spelrin";
        run.settings = ScriptedCard("analog 0 file " + folder.Write("probe.wav", "RIFF") + "\n");
        run.input = "\n";
        const std::string output = RunProgram(run).output;
        EXPECT_NE(output.find(": Aufnahme "), std::string::npos) << output;
        return output.find("ohne libsndfile gebaut") == std::string::npos;
    }();
    return reads;
}

class SpelrinRecording : public testing::TestWithParam<RecordedSine> {};

TEST_P(SpelrinRecording, ShowsThePeakAtPosition8AndNoiseElsewhere) {
    if (GetParam().soundFile && !CardReadsSoundFiles()) GTEST_SKIP() << "the library reads no sound files";
    RecordingFolder folder;
    ProgramRun run;
    run.program = "spelrin";
    run.settings =
        ScriptedCard("noise 0.003\nready AD 200\nanalog 0 file " + GetParam().write(folder) + GetParam().rest + "\n");
    run.keys = "@9 key:27";  // after eight screens: 1600 values, the spectrum over the latest 1024
    run.input = "\n";
    const ProgramResult result = RunProgram(run);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("1600/100000     Voltage: "), std::string::npos);

    const std::vector<double> spectrum = LastSpectrum(result.output);
    ASSERT_EQ(spectrum.size(), 20u) << result.output;
    EXPECT_NEAR(spectrum[7], 1.0, 0.005) << "position 8: 39.0625 Hz at 1 V";
    double largestElsewhere = 0.0;
    for (std::size_t index = 0; index < spectrum.size(); ++index) {
        if (index != 7) largestElsewhere = std::max(largestElsewhere, spectrum[index]);
    }
    EXPECT_LT(largestElsewhere, 0.002) << "only the noise elsewhere";
    EXPECT_GT(largestElsewhere, 0.00001) << "the card's noise rides on the recording";
}

INSTANTIATE_TEST_SUITE_P(Files, SpelrinRecording, testing::ValuesIn(kRecordings),
                         [](const testing::TestParamInfo<RecordedSine>& param) {
                             return std::string(param.param.name);
                         });

TEST(SpelrinRecording, ABadFileIsErrorMinus2NamingTheFileWithinTheDescriptionsBuffer) {
    RecordingFolder folder;
    const std::string path = folder.Path() + "/" + std::string(150, 'd') + "/gone.wav";
    ProgramRun run;
    run.program = "spelrin";
    run.settings = ScriptedCard("");
    run.environment = {{"QUARNSIM", "analog 0 file " + path}};
    run.input = "\n";
    const ProgramResult result = RunProgram(run);

    const std::string description =
        "Die Einstellungen der simulierten Karte sind fehlerhaft. QUARNSIM, Zeile 1: Aufnahme .../gone.wav: nicht "
        "gefunden";
    EXPECT_EQ(result.output, ErrorReport(-2, description));
    EXPECT_LE(description.size(), 178u);
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(SpelrinRecording, ALongSettingsFilesPathGivesWaySoThatTheFaultStaysInView) {
    RecordingFolder folder;
    const std::string deep = folder.Path() + "/" + std::string(120, 's');
    std::filesystem::create_directory(deep);
    const std::string settingsPath = deep + "/settings.txt";
    std::filesystem::rename(
        folder.Write("settings.txt", ScriptedCard("analog 0 file " + folder.Path() + "/gone.wav\n")), settingsPath);
    ProgramRun run;
    run.program = "spelrin";
    run.environment = {{"QUARNSIM_SETTINGS", settingsPath}};
    run.input = "\n";
    const ProgramResult result = RunProgram(run);

    const std::string heading = "Beschreibung: ";
    const std::size_t start = result.output.find(heading);
    ASSERT_NE(start, std::string::npos) << result.output;
    const std::size_t end = result.output.find("\r\n", start);
    const std::string description = result.output.substr(start + heading.size(), end - start - heading.size());
    EXPECT_LE(description.size(), 178u) << "a NUL among the buffer's first 179 bytes";
    EXPECT_EQ(description.rfind("Die Einstellungen der simulierten Karte sind fehlerhaft. ...", 0), 0u) << description;
    EXPECT_NE(description.find("/settings.txt, Zeile 3: Aufnahme "), std::string::npos) << description;
    EXPECT_EQ(description.substr(description.size() - 25), "/gone.wav: nicht gefunden") << description;
}

}  // namespace
