// spelrin as a whole process against the scripted card. The card's own
// spectrum is checked against FFTW in the simulated card's tests; here the
// spectrum is scripted, so that the transcript is exact.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

// Position 0 is never shown, nor is any position beyond 20; position p of
// 1 to 21 holds p + 0.5.
const char kSignals[] =
    "analog 0 sequence 0.25 -0.25 0.000015 7\n"
    "spectrum values 99 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5 10.5 11.5 12.5 13.5 14.5 15.5 16.5 17.5 18.5 19.5 "
    "20.5 21.5\n"
    "describe 77 Simulierter Fehler\n";
// Stands apart from kSignals so that a test can give its own ready counts instead, as the one with
// 199, 0 and 200 does.
const char kBlocksReady[] = "ready AD 200\n";

// The calls in the order the program makes them, without their results. The index matters:
// SetUpTrace adds the entry number at index 3, and SpelrinSetUpFailure takes its parameter as an
// index into this list.
const std::vector<std::string> kSetUpCalls = {
    "ClearAllChannelLists(0)",  "AD_AddChannelToList(0, 0, 0, 0, 1)",
    "AD_SetFrequency(0, 5000)", "Realtime_AddFFTEntry(0, 0, 0, 0, 1, 0, 0, 0, &)",
    "ConfigMeasure(0)",         "StartMeasure(0)",
};

// spelrin asks whether the card has the spectrum extension between the
// two calls of the usual opening.
std::vector<std::string> OpeningCallsWithExtension() {
    return {"GetFirstDevice() = 0", "GetSoftwareExtension(0, &) = 0 [1]", "GetSerialNumber(0) = \"QV2-104233\""};
}

// The opening and the first `calls` set-up calls, all successful.
std::vector<std::string> SetUpTrace(std::size_t calls = 6) {
    // With `calls` = 0 only the opening remains; with 4 or more the trace includes the spectrum
    // entry, whose line ends in " = 0 [0]".
    std::vector<std::string> trace = OpeningCallsWithExtension();
    for (std::size_t index = 0; index < calls; ++index) {
        trace.push_back(kSetUpCalls[index] + " = 0" + (index == 3 ? " [0]" : ""));  // the entry number
    }
    return trace;
}

// The trace of one block that is read and shown. The 200 values reported ready become the read
// count "&200" of the next call, and `spectrumCount` changes just the result of the spectrum read.
// The three card calls must stay in front, because LoopFailure::callsBefore counts from the start
// of this list.
std::vector<std::string> ShownBlock(const std::string& spectrumCount = "513") {
    return {"AD_GetNumberOfValues(0, &) = 0 [200]",
            "AD_ReadData(0, 0, &, &, &200, 0, 0) = 0 [200]",
            "Realtime_FFT_ReadData(0, 0, &, &4096) = 0 [" + spectrumCount + "]",
            "FillConsoleOutputCharacterA(' ', 1920)",
            "SetConsoleCursorPosition(0, 0)",
            "Sleep(1)"};
}

// The screen after a block: the status line and the spectrum positions 1 to
// `shown`, one per row.
std::string Screen(unsigned total, const std::string& voltage, int shown = 20) {
    // Nothing separates the voltage from the word "Spectrum": Screen(200, "0.25") starts with
    // "200/100000     Voltage: 0.25Spectrum". With `shown` = 0 this line is all there is.
    std::string screen = std::to_string(total) + "/100000     Voltage: " + voltage + "Spectrum (first 20 Points):\r\n";
    for (int position = 1; position <= shown; ++position) screen += std::to_string(position) + ".5\r\n";
    return screen;
}

// The first three blocks take the first three values of the analog sequence, 200 values further
// each time. The third value, 0.000015, is expected in exponent form as 1.5E-5.
const std::string kScreen1 = Screen(200, "0.25");
const std::string kScreen2 = Screen(400, "-0.25");
const std::string kScreen3 = Screen(600, "1.5E-5");

// Runs the program once with `settings` placed behind kSignals. In `keys`, "@4 key:27" presses ESC
// at the fourth poll of the keyboard; the loop polls once before each block, so three blocks come
// first.
ProgramResult Spelrin(const std::string& settings, const std::string& keys = "", const std::string& input = "\n") {
    ProgramRun run;
    run.program = "spelrin";
    run.settings = ScriptedCard(kSignals + settings);
    run.keys = keys;
    run.input = input;
    return RunProgram(run);
}

TEST(Spelrin, CompleteRunShows500BlocksEachOnAClearedScreen) {
    const ProgramResult result = Spelrin(kBlocksReady);

    // Checks the helper against a literal, since the other expectations are built with Screen and
    // would follow a slip in it.
    EXPECT_EQ(kScreen1.substr(0, kScreen1.find('\r')), "200/100000     Voltage: 0.25Spectrum (first 20 Points):");
    std::string expected = std::string(kBanner) + kScreen1 + kScreen2 + kScreen3;
    // From the fourth block on the sequence stays at its last value, 7. Totals 800 to 100000 in
    // steps of 200 are 497 screens, which with the three before make 500.
    for (unsigned total = 800; total <= 100000; total += 200) expected += Screen(total, "7");
    expected += kFinishPrompt;
    EXPECT_EQ(result.output, expected);

    std::vector<std::string> trace = SetUpTrace();
    for (int block = 0; block < 500; ++block) Append(trace, ShownBlock());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Spelrin, EscBeforeTheFirstBlockStandsBelowTheBanner) {
    // The first poll comes before the first count query, so the trace holds no call of a block,
    // yet the measurement is still stopped. Ending by ESC counts as success.
    const ProgramResult result = Spelrin(kBlocksReady, "@1 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Spelrin, EscAfterBlocksStandsBelowTheLastSpectrumValueAndOtherKeysChangeNothing) {
    // The letter at the second poll costs no block: polls one to three are each followed by a
    // shown block, and the fourth takes ESC.
    const ProgramResult result = Spelrin(kBlocksReady, "@2 key:97 @4 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + kScreen1 + kScreen2 + kScreen3 + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    for (int block = 0; block < 3; ++block) Append(trace, ShownBlock());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Spelrin, FewerThanABlockReadyReadsAndShowsNothingAndDoesNotPause) {
    // Three polls are followed by a count query, and just the third query finds the 200 values of
    // a block. One value short, 199, already counts as not ready.
    const ProgramResult result = Spelrin("ready AD 199 0 200\n", "@4 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + kScreen1 + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    // Each of the two passes leaves its count query alone in the trace, without the "Sleep(1)"
    // that ends a shown block.
    Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [199]", "AD_GetNumberOfValues(0, &) = 0 [0]"});
    Append(trace, ShownBlock());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Spelrin, ReadsThatDeliverLessCountWhatTheyDeliveredUntilTheTarget) {
    // 150 values a block reach 100000 with the 667th block.
    const ProgramResult result = Spelrin(std::string(kBlocksReady) + "deliver AD 150\n");
    // The total grows by the 150 values delivered, not by the 200 asked for.
    std::string expected = std::string(kBanner) + Screen(150, "0.25") + Screen(300, "-0.25") + Screen(450, "1.5E-5");
    // 666 blocks give 99900, still below the target, so one more is read and the last screen shows
    // 100050/100000. The total may pass the target because it is compared after whole blocks.
    for (unsigned total = 600; total <= 100050; total += 150) expected += Screen(total, "7");
    expected += kFinishPrompt;
    EXPECT_EQ(result.output, expected);
    // Entries 0 to 8 are the three opening and six set-up calls, 9 is the first count query and 10
    // its read.
    EXPECT_EQ(result.trace.at(10), "AD_ReadData(0, 0, &, &, &200, 0, 0) = 0 [150]");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Spelrin, AReadThatDeliversNothingLeavesTheOlderFirstValueShown) {
    // The second read delivers nothing: the total stays and element 0 of the
    // block still holds the first read's voltage.
    const ProgramResult result = Spelrin(std::string(kBlocksReady) + "deliver AD 200 0 200\n", "@4 key:27");
    // The empty read also takes no value from the sequence: -0.25 appears with the third read,
    // when the total reaches 400.
    EXPECT_EQ(result.output, std::string(kBanner) + kScreen1 + Screen(200, "0.25") + Screen(400, "-0.25") + kEscNotice +
                                 kFinishPrompt);
    // The second block starts at entry 15, after nine entries of opening and set-up and six of the
    // first block, so its read is entry 16.
    EXPECT_EQ(result.trace.at(16), "AD_ReadData(0, 0, &, &, &200, 0, 0) = 0 [0]");
}

TEST(Spelrin, ShowsPositionsOneToTheSpectrumCountButNeverMoreThan20) {
    // Counts of 513, 0, 1, 19 and 20. The block keeps what earlier reads put
    // in it: with a count of 1, position 1 is still the first read's.
    const ProgramResult result = Spelrin(std::string(kBlocksReady) + "deliver FFT 4096 0 1 19 20\n", "@6 key:27");
    // A count of n fills positions 0 to n - 1, while the screen shows position n as well. So
    // position 19 at a count of 19 and position 20 at a count of 20 are also left from earlier
    // reads; the values are the same in each read, so the text does not differ.
    EXPECT_EQ(result.output, std::string(kBanner) + kScreen1 + Screen(400, "-0.25", 0) + Screen(600, "1.5E-5", 1) +
                                 Screen(800, "7", 19) + Screen(1000, "7", 20) + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    for (const char* count : {"513", "0", "1", "19", "20"}) Append(trace, ShownBlock(count));
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Spelrin, CardWithoutTheSpectrumExtensionSaysSoWaitsAndFails) {
    // The program gives up before it asks for the serial number, so there is neither a banner nor
    // a set-up call.
    const ProgramResult result = Spelrin("spectrum_extension off\n", "", "x\n");
    EXPECT_EQ(result.output, "\r\nDiese Karte hat keine FFT SW Extension installiert. (Bitte <Enter> druecken...)\r\n");
    EXPECT_EQ(result.trace, (std::vector<std::string>{"GetFirstDevice() = 0", "GetSoftwareExtension(0, &) = 0 [0]"}));
    EXPECT_EQ(result.exitStatus, 1) << "the run could not do its job";
}

TEST(Spelrin, FailedExtensionQueryIsReportedWithoutTheExtensionMessage) {
    // The setting names the function, which use of it fails and the error number. The text for 77
    // comes from the "describe" line in kSignals.
    const ProgramResult result = Spelrin("fail GetSoftwareExtension 1 77\n");
    EXPECT_EQ(result.output, ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = {"GetFirstDevice() = 0"};
    Append(trace, FailedCall("GetSoftwareExtension(0, &)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The parameter is the index in kSetUpCalls of the call that fails.
class SpelrinSetUpFailure : public testing::TestWithParam<std::size_t> {};

TEST_P(SpelrinSetUpFailure, EndsTheProgramAtOnceWithoutStopOrFinishPrompt) {
    const ProgramResult result = Spelrin(FailureOf(kSetUpCalls, GetParam(), 77), "", "\n\n");
    // Even when StartMeasure itself fails, at index 5, no StopMeasure follows and the finish
    // prompt is left out.
    EXPECT_EQ(result.output, std::string(kBanner) + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = SetUpTrace(GetParam());
    Append(trace, FailedCall(kSetUpCalls[GetParam()], 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The end of the range is exclusive, so it gives 0 to 5. It must grow with kSetUpCalls, or added
// calls would not be tested for failure.
INSTANTIATE_TEST_SUITE_P(EveryCall, SpelrinSetUpFailure, testing::Range<std::size_t>(0, 6));

// Names a card function of the loop twice over: by its name for the "fail" setting and by its
// position in ShownBlock for the expected trace.
struct LoopFailure {
    const char* function;
    std::size_t callsBefore;  // of the block, before the failing call
};

class SpelrinLoopFailure : public testing::TestWithParam<LoopFailure> {};

TEST_P(SpelrinLoopFailure, EndsTheLoopThenStopsAndShowsTheFinishPrompt) {
    // The call fails in the second block, which is never shown.
    const LoopFailure& failure = GetParam();
    // Each of these functions is called once a block, so use 2 falls in the second block.
    const ProgramResult result =
        Spelrin(std::string(kBlocksReady) + "fail " + failure.function + " 2 77\n", "", "\n\n");
    EXPECT_EQ(result.output, std::string(kBanner) + kScreen1 + ErrorReport(77, "Simulierter Fehler") + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, ShownBlock());
    const std::vector<std::string> block = ShownBlock();
    Append(trace, std::vector<std::string>(block.begin(), block.begin() + failure.callsBefore));
    const std::string failing = block[failure.callsBefore];
    // Cuts the successful result off the line: "AD_ReadData(0, 0, &, &, &200, 0, 0) = 0 [200]"
    // leaves the bare call, to which FailedCall is to add the failure.
    Append(trace, FailedCall(failing.substr(0, failing.find(" = ")), 0, 77, "Simulierter Fehler"));
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(CountReadAndSpectrum, SpelrinLoopFailure,
                         testing::Values(LoopFailure{"AD_GetNumberOfValues", 0}, LoopFailure{"AD_ReadData", 1},
                                         LoopFailure{"Realtime_FFT_ReadData", 2}));

TEST(Spelrin, FailedStopEndsWithoutTheFinishPrompt) {
    // ESC at the second poll leaves one shown block, which keeps the run short. The ESC notice is
    // already out when the stop fails.
    const ProgramResult result = Spelrin(std::string(kBlocksReady) + "fail StopMeasure 1 77\n", "@2 key:27", "\n\n");
    EXPECT_EQ(result.output, std::string(kBanner) + kScreen1 + kEscNotice + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, ShownBlock());
    Append(trace, FailedCall("StopMeasure(0)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Spelrin, NegativeCardIdIsReportedAsItsOwnErrorNumber) {
    // The negative id serves as both card and error number in GetErrorDescription(-1, -1, &), and
    // the extension is not asked for.
    const ProgramResult result = Spelrin("card none\n");
    EXPECT_EQ(result.output, ErrorReport(-1, "Keine Karte gefunden."));
    EXPECT_EQ(result.trace,
              (std::vector<std::string>{"GetFirstDevice() = -1",
                                        "GetErrorDescription(-1, -1, &) = 0 [\"Keine Karte gefunden.\"]"}));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Spelrin, GermanNumbersAndTheBannerSaysIdZeroWhateverTheCardId) {
    ProgramRun run;
    run.program = "spelrin";
    // The settings are put together here because the Spelrin helper has no way to set the
    // environment.
    run.settings = ScriptedCard(std::string(kSignals) + kBlocksReady + "card 7 QV2-7 Sieben\n");
    run.keys = "@4 key:27";
    run.input = "\n";
    run.environment = {{"LC_ALL", "de_DE.UTF-8"}};
    const ProgramResult result = RunProgram(run);
    std::string spectrum;
    for (int position = 1; position <= 20; ++position) spectrum += std::to_string(position) + ",5\r\n";
    EXPECT_EQ(result.output,
              "Verwende Karte mit ID 0.\r\nSerial Number : QV2-7\r\n"
              "200/100000     Voltage: 0,25Spectrum (first 20 Points):\r\n" +
                  spectrum + "400/100000     Voltage: -0,25Spectrum (first 20 Points):\r\n" + spectrum +
                  "600/100000     Voltage: 1,5E-5Spectrum (first 20 Points):\r\n" + spectrum + kEscNotice +
                  kFinishPrompt);
    // The calls get the real card id, 7, although the banner says 0.
    EXPECT_EQ(result.trace.at(1), "GetSoftwareExtension(7, &) = 0 [1]");
}

}  // namespace
