// quarnsim record while trambo streams on a shared card of the test's own,
// whose inputs give known values: a sine without noise, the sample number
// and two constants. The file holds exactly those values from the
// measurement's first sample on, and what trambo showed of them; a WAV file
// made so plays back into spelrin with the spectrum of the signal itself.
// Bad input, a file that cannot be written and Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "device_stream.h"
#include "panel_support.h"
#include "pty_session.h"
#include "raw_area.h"
#include "recording_files.h"

#ifdef QUARN_WITH_SNDFILE
#include <sndfile.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
// Position 8 of spelrin's spectrum (8 x 5000 / 1024 Hz).
constexpr double kSineHz = 39.0625;
constexpr int kSeconds = 2;
constexpr int kRate = 1000;  // trambo's

// Input 0's sine, input 1 the sample number, inputs 2 and 3 constants.
double Expected(int input, int sample) {
    switch (input) {
        case 0: return std::sin(2.0 * kPi * kSineHz * sample / kRate);
        case 1: return sample;
        case 2: return 1.25;
        default: return -2.5;
    }
}

void SetKnownSignals(const TestSharedCard& card) {
    for (const char* setting :
         {"noise 0", "analog 0 sine 39.0625 1", "analog 1 index", "analog 2 constant 1.25", "analog 3 constant -2.5"}) {
        ASSERT_EQ(Quarnsim(card, {"set", setting}).exitStatus, 0) << setting;
    }
}

// The rows of the file, in volts, one vector per row; the header or the
// comment in the header argument.
std::vector<std::vector<double>> ReadCsv(const std::string& path, std::string& header) {
    std::ifstream file(path);
    std::getline(file, header);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(file, line);) {
        std::vector<double> row;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) row.push_back(std::stod(field));
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::vector<double>> ReadSound(const std::string& path, std::string& comment, int& rate) {
    std::vector<std::vector<double>> rows;
#ifdef QUARN_WITH_SNDFILE
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return rows;
    rate = info.samplerate;
    const char* text = sf_get_string(file, SF_STR_COMMENT);
    comment = text != nullptr ? text : "";
    std::vector<double> frame(static_cast<std::size_t>(info.channels));
    while (sf_readf_double(file, frame.data(), 1) == 1) {
        for (double& value : frame) value *= 10.0;  // full scale 10 V
        rows.push_back(frame);
    }
    sf_close(file);
#else
    (void)path;
    (void)comment;
    (void)rate;
#endif
    return rows;
}

// The status lines trambo wrote after its first block: the first value of
// its latest block of each input, to two decimals.
std::vector<std::vector<double>> TramboVolts(const std::string& output) {
    std::vector<std::vector<double>> shown;
    const std::regex line(R"(\r  ([0-9]+) CT:[0-9]+ von [0-9]+,  Volt: (\S+) (\S+) (\S+) (\S+) ,)");
    for (auto found = std::sregex_iterator(output.begin(), output.end(), line); found != std::sregex_iterator();
         ++found) {
        if ((*found)[1] == "0") continue;  // before the first block: no value yet
        shown.push_back(
            {std::stod((*found)[2]), std::stod((*found)[3]), std::stod((*found)[4]), std::stod((*found)[5])});
    }
    return shown;
}

// trambo on the card until the recording is done, then ended with ESC and
// Enter: what it wrote.
std::string TramboWhile(const TestSharedCard& card, std::future<ProgramResult>& recording) {
    std::string error;
    const std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
    EXPECT_NE(control, nullptr) << error;
    if (control == nullptr) return "";
    // The recorder watches before trambo starts: the file begins at its first value.
    RawArea area(card.Name());
    EXPECT_TRUE(area.Mapped());
    if (!area.Mapped()) return "";
    EXPECT_TRUE(Eventually([&] { return DeviceStream(area->cards[0].stream).Watched(); }));
    PtySession trambo(std::string(QUARN_PROGRAM_DIR) + "/trambo", {{"LC_ALL", "C"}, {"QUARNSIM", card.SettingsLine()}});
    EXPECT_TRUE(trambo.ReadUntil(
        [&] { return recording.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    trambo.Type("\x1b");
    EXPECT_TRUE(trambo.WaitFor("Fertig. (Bitte <Enter> druecken...)\r\n"));
    EXPECT_TRUE(trambo.WaitForSettings(trambo.SettingsAtStart()));
    trambo.Type("\r");
    EXPECT_EQ(trambo.WaitForEnd(), 0);
    return trambo.Output();
}

struct FormatCase {
    const char* name;
    const char* file;
};

class RecordWhileTramboStreams : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RecordWhileTramboStreams, TheFileHoldsTheValuesTramboReceived) {
    const std::string file = GetParam().file;
    const bool csv = file.size() > 4 && file.substr(file.size() - 4) == ".csv";
#ifndef QUARN_WITH_SNDFILE
    if (!csv) GTEST_SKIP() << "this build writes no sound files";
#endif
    TestSharedCard card;
    SetKnownSignals(card);
    RecordingFolder folder;
    const std::string path = folder.Path() + "/" + file;
    auto recording = std::async(std::launch::async, [&] {
        return Quarnsim(card, {"record", path, "--seconds", std::to_string(kSeconds), "0"});
    });
    const std::string tramboOutput = TramboWhile(card, recording);
    const ProgramResult recorded = recording.get();
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.output << recorded.errors;
    EXPECT_NE(recorded.output.find("quarnsim record: waiting for a measurement on card 0; Ctrl-C ends\n"),
              std::string::npos)
        << recorded.output;
    EXPECT_TRUE(std::regex_search(
        recorded.output, std::regex("\nquarnsim record: each of inputs 0-3 at 1000/s of process [0-9]+ \\(trambo\\) "
                                    "on card 0 into .*; Ctrl-C ends\n")))
        << recorded.output;
    EXPECT_NE(recorded.output.find("quarnsim record: 8000 values written to " + path +
                                   ": 2000 of each of inputs 0-3 at 1000/s; the 2 s given are over\n"),
              std::string::npos)
        << recorded.output;

    std::string header;
    int rate = kRate;
    const std::vector<std::vector<double>> rows = csv ? ReadCsv(path, header) : ReadSound(path, header, rate);
    if (csv) {
        EXPECT_EQ(header, "input 0 (V),input 1 (V),input 2 (V),input 3 (V)");
    } else {
        EXPECT_EQ(header,
                  "quarnsim record: analog inputs 0-3 of card 0 (QV2-104233) at 1000 values per second, as trambo "
                  "received them; full scale 10 V");
    }
    EXPECT_EQ(rate, kRate);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSeconds * kRate));
    // Float volts: a millionth of a volt near 1 V; the sample number whole.
    for (int sample = 0; sample < kSeconds * kRate; ++sample) {
        const std::vector<double>& row = rows[static_cast<std::size_t>(sample)];
        ASSERT_EQ(row.size(), 4u);
        EXPECT_NEAR(row[0], Expected(0, sample), 1e-6) << sample;
        EXPECT_EQ(std::lround(row[1]), sample) << "no value lost or repeated";
        EXPECT_EQ(row[2], 1.25);
        EXPECT_EQ(row[3], -2.5);
    }
    // What trambo showed: the first value of a block, at the sample number
    // that input 1 gives.
    const std::vector<std::vector<double>> shown = TramboVolts(tramboOutput);
    int compared = 0;
    for (const std::vector<double>& volts : shown) {
        const long sample = std::lround(volts[1]);
        if (sample >= kSeconds * kRate) continue;
        const std::vector<double>& row = rows[static_cast<std::size_t>(sample)];
        for (int input = 0; input < 4; ++input) EXPECT_NEAR(row[input], volts[input], 0.005 + 1e-6) << sample;
        ++compared;
    }
    EXPECT_GT(compared, 3) << tramboOutput;
}

// FLAC, 24-bit integers, stops input 1's sample number at full scale.
INSTANTIATE_TEST_SUITE_P(Formats, RecordWhileTramboStreams,
                         ::testing::Values(FormatCase{"Csv", "trambo.csv"}, FormatCase{"Wav", "trambo.wav"}),
                         [](const ::testing::TestParamInfo<FormatCase>& param) {
                             return std::string(param.param.name);
                         });

// The last spectrum spelrin showed, positions 1 to 20.
std::vector<double> SpelrinSpectrum(const std::string& input0) {
    ProgramRun run;
    run.program = "spelrin";
    run.settings = "clock virtual 1000\nnoise 0\nready AD 200\nanalog 0 " + input0 + "\n";
    run.keys = "@9 key:27";  // after eight screens: the spectrum over the latest 1024 of 1600 values
    run.input = "\n";
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    const std::string heading = "Spectrum (first 20 Points):\r\n";
    std::vector<double> values;
    std::size_t at = result.output.rfind(heading);
    if (at == std::string::npos) return values;
    for (at += heading.size(); values.size() < 20;) {
        const std::size_t end = result.output.find("\r\n", at);
        if (end == std::string::npos) break;
        values.push_back(std::stod(result.output.substr(at, end - at)));
        at = end + 2;
    }
    return values;
}

TEST(RecordRoundTrip, AWavFileOfWhatTramboReceivedPlaysIntoSpelrinWithTheSameSpectrum) {
#ifndef QUARN_WITH_SNDFILE
    GTEST_SKIP() << "this build writes no sound files";
#endif
    TestSharedCard card;
    SetKnownSignals(card);
    RecordingFolder folder;
    const std::string path = folder.Path() + "/trambo.wav";
    auto recording = std::async(std::launch::async, [&] {
        return Quarnsim(card, {"record", path, "--seconds", std::to_string(kSeconds), "0"});
    });
    TramboWhile(card, recording);
    ASSERT_EQ(recording.get().exitStatus, 0);

    const std::vector<double> original = SpelrinSpectrum("sine 39.0625 1");
    const std::vector<double> playedBack = SpelrinSpectrum("file " + path);
    ASSERT_EQ(original.size(), 20u);
    ASSERT_EQ(playedBack.size(), 20u);
    const auto peak = [](const std::vector<double>& spectrum) {
        return std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin();
    };
    EXPECT_EQ(peak(original), 7) << "position 8";
    EXPECT_EQ(peak(playedBack), peak(original));
    // Played at spelrin's 5000 values per second, trambo's 1000 are joined by
    // straight lines, which lowers a sine of 39 Hz by half a percent.
    EXPECT_NEAR(playedBack[7], original[7], 0.01);
    for (std::size_t position = 0; position < 20; ++position) {
        if (position != 7) {
            EXPECT_LT(playedBack[position], 0.01) << position;
        }
    }
}

TEST(Record, BadInputGivesOneLineAndExitStatus2AndAFileThatCannotBeWrittenExitStatus1) {
    TestSharedCard card;
    RecordingFolder folder;
    const struct {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string message;
    } kCases[] = {
        {{"record"}, 2, "quarnsim: record needs a file, e.g. quarnsim record trambo.wav\n"},
        {{"record", "take.mp3"},
         2,
         "quarnsim: the file's extension names its format, .wav, .flac or .csv: not \"take.mp3\"\n"},
        {{"record", "take.csv", "--seconds", "0"},
         2,
         "quarnsim: --seconds needs a time in seconds above 0, e.g. --seconds 10\n"},
        {{"record", "take.csv", "--seconds=ten"},
         2,
         "quarnsim: --seconds needs a time in seconds above 0, e.g. --seconds 10\n"},
        {{"record", "take.csv", "--seconds"},
         2,
         "quarnsim: --seconds needs a time in seconds above 0, e.g. --seconds 10\n"},
        {{"record", "take.csv", "--rate", "5"}, 2, "quarnsim: unknown option \"--rate\"\n"},
        {{"record", "take.csv", "7"}, 2, "quarnsim: no card \"7\" (give a card's ID or serial number; see status)\n"},
        {{"record", "take.csv", "0", "1"}, 2, "quarnsim: one card at most, not \"0 1\"\n"},
        {{"record", folder.Path() + "/missing/take.csv"},
         1,
         "quarnsim: cannot write " + folder.Path() + "/missing/take.csv: No such file or directory\n"},
        {{"record", folder.Path()},
         2,
         "quarnsim: the file's extension names its format, .wav, .flac or .csv: not \"" + folder.Path().substr(0, 40) +
             "\"\n"},
    };
    for (const auto& run : kCases) {
        const ProgramResult result = Quarnsim(card, run.arguments);
        EXPECT_EQ(result.exitStatus, run.exitStatus) << run.arguments.back();
        EXPECT_EQ(result.errors, run.message);
        EXPECT_EQ(result.output, "");
    }
}

// quarnsim record in the background, its output in a file of the folder.
class RecordingInTheBackground {
public:
    RecordingInTheBackground(const TestSharedCard& card, const RecordingFolder& folder,
                             const std::vector<std::string>& arguments)
        : outputPath_(folder.Path() + "/output.txt") {
        std::vector<std::string> command = {std::string(QUARN_PROGRAM_DIR) + "/quarnsim"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment = {"QUARNSIM=" + card.SettingsLine(), "LC_ALL=C"};
        for (const auto& [name, value] : SanitizerEnvironment()) environment.push_back(name + "=" + value);
        const int output = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (output < 0) throw std::runtime_error("cannot write " + outputPath_);
        try {
            pid_ = StartProgram(command, environment, {-1, output, output});
        } catch (...) {
            close(output);
            throw;
        }
        close(output);
    }
    ~RecordingInTheBackground() {
        if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    }
    // Sends the signal (0: none) and waits for the end: the exit status.
    // A recording that has not ended within the bound (only a hung one
    // comes near it) fails the test and is killed: -1, not a hang. A
    // sanitizer's report in its output fails the test too.
    int End(int signalNumber) {
        if (pid_ <= 0) return -1;  // ended before: kill(-1) would reach every process
        if (signalNumber != 0) kill(pid_, signalNumber);
        int status = 0;
        const auto giveUp = std::chrono::steady_clock::now() + kEndBound;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "quarnsim record did not end within " << kEndBound.count()
                              << " s: killed; its file keeps what it had written\n"
                              << Output();
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (HoldsSanitizerReport(exitStatus, Output())) ADD_FAILURE() << "quarnsim record: " << Output();
        return exitStatus;
    }
    std::string Output() const { return ReadFile(outputPath_); }

private:
    static constexpr std::chrono::seconds kEndBound{30};
    std::string outputPath_;
    pid_t pid_ = -1;
};

TEST(Record, CtrlCEndsItWithTheRowsTakenAndTheEndOfTheMeasurementToo) {
    for (const bool interrupted : {true, false}) {
        // A card each: a killed owner's measurement ends only when the card
        // notices, and the next owner would find the card busy meanwhile.
        TestSharedCard card;
        RecordingFolder folder;
        const std::string path = folder.Path() + "/held.csv";
        auto streamer = std::make_unique<HeldMeasurement>(card, "stream");
        RecordingInTheBackground recording(card, folder, {"record", path});
        std::string header;
        ASSERT_TRUE(Eventually([&] { return ReadCsv(path, header).size() > 10; })) << recording.Output();
        if (!interrupted) streamer.reset();  // its measurement ends with it
        // Without Ctrl-C it ends by itself.
        const int status = recording.End(interrupted ? SIGINT : 0);
        EXPECT_EQ(status, 0) << recording.Output();
        const std::string why = interrupted ? "; stopped\n" : "; the measurement ended\n";
        std::smatch found;
        const std::string output = recording.Output();
        ASSERT_TRUE(std::regex_search(output, found,
                                      std::regex("quarnsim record: ([0-9]+) values written to " + path +
                                                 ": ([0-9]+) of input 0 at 1000/s" + why)))
            << output;
        EXPECT_EQ(ReadCsv(path, header).size(), std::stoul(found[2]));
        EXPECT_EQ(found[1], found[2]) << "one input";
    }
}

}  // namespace
