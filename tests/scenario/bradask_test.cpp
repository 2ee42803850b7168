// bradask as a whole process against the scripted card; bradask_streaming is
// the same program built with its streaming switch on.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

// The first pass shows the first value of each sequence, the second pass the second, and from the
// third on the last one stays. The two described errors give the failure tests a known text for a
// positive and a negative number.
const char kSignals[] =
    "analog 0 sequence 1.5 -0.456 1.2349\n"
    "analog 1 sequence -0.25 -1 -2\n"
    "analog 2 constant 0\n"
    "analog 3 sequence 10 12345.6 20000\n"
    "describe 77 Simulierter Fehler\n"
    "describe -77 Simulierter Fehler mit negativer Nummer\n";
// Each count query then answers 2000, exactly one block per input, so every turn of the loop is a
// full pass. Several numbers are answered in turn and the last one repeats, as "ready AD 7999
// 8000" does below.
const char kBlocksReady[] = "ready AD 2000\n";

const char kStartMessage[] = "Mesung gestartet. Warte auf externes Trggerereignis ( <ESC> =  Abbruch) ...\r\n\r\n";

// Order and length matter beyond the trace: BradaskSetUpFailure picks the failing call by index,
// and the streaming tests put SetStreamingMode before the last two entries. A call added or moved
// here must be followed up in those places.
const std::vector<std::string> kSetUpCalls = {
    "AD_AddChannelToList(0, 0, 0, 0, 1)",
    "AD_AddChannelToList(0, 1, 0, 0, 1)",
    "AD_AddChannelToList(0, 2, 0, 0, 1)",
    "AD_AddChannelToList(0, 3, 0, 0, 1)",
    "AD_SetFrequency(0, 50000)",
    "ConfigCard(0, 1, 0, 0, 0)",
    "ConfigMeasure(0)",
    "StartMeasure(0)",
};

// Ten calls in all, two opening ones and the eight above, so entry 10 of a full trace is the first
// count query.
std::vector<std::string> SetUpTrace() {
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Succeeded(kSetUpCalls));
    return trace;
}

// &2000 is the number asked for and the bracket the number that came back. The request stays 2000
// even where delivered is less.
std::string Read(int channel, unsigned delivered = 2000) {
    return "AD_ReadData(0, " + std::to_string(channel) + ", &, &, &2000, 0, 0) = 0 [" + std::to_string(delivered) + "]";
}

// The calls of a pass with whole blocks ready.
std::vector<std::string> FullPass(const std::string& ready = "2000") {
    // Each read takes 2000 values however many are ready; a surplus stays for the next pass.
    return {"AD_GetNumberOfValues(0, &) = 0 [" + ready + "]", Read(0), Read(1), Read(2), Read(3), "Sleep(1)"};
}

// The line starts with \r and has no line end, so each status overwrites the one before it on a
// terminal. Every voltage, the last one too, is followed by four spaces.
std::string Status(unsigned total, const std::vector<std::string>& voltages) {
    std::string line = "\r  " + std::to_string(total) + "/1000000     Spannungen: ";
    for (const std::string& voltage : voltages) line += voltage + "    ";
    return line;
}

// The total counts the values of all inputs together: 4 x 2000 = 8000 a pass.
const std::string kPass1 = Status(8000, {"1.50", "-0.25", "0.00", "10.00"});
// -0.456 is rounded to -0.46, while 12345.6 appears in exponent form as 1.235E04.
const std::string kPass2 = Status(16000, {"-0.46", "-1.00", "0.00", "1.235E04"});
// The voltages from the third pass on, without the total, which still grows. The trailing spaces
// must match those Status writes.
const std::string kLaterPass = "1.23    -2.00    0.00    2E04    ";

// The start message is kept apart from the banner because a failed set-up call leaves only the
// banner in the output.
std::string Beginning() { return std::string(kBanner) + kStartMessage; }

// In keys, "@4 key:27" gives ESC at the program's fourth look at the keyboard. It looks before the
// count query of each turn, so three queries are made first. The default input is one newline;
// tests that expect error reports before the finish prompt pass one more for each report.
ProgramResult Bradask(const std::string& settings, const std::string& keys = "", const std::string& input = "\n",
                      const std::string& program = "bradask") {
    ProgramRun run;
    run.program = program;
    run.settings = ScriptedCard(kSignals + settings);
    run.keys = keys;
    run.input = input;
    return RunProgram(run);
}

TEST(Bradask, CompleteRunReads125PassesOfFourBlocks) {
    const ProgramResult result = Bradask(kBlocksReady);

    // Checks the Status helper against a line written out by hand, since the expected outputs are
    // built with it.
    EXPECT_EQ(kPass1, "\r  8000/1000000     Spannungen: 1.50    -0.25    0.00    10.00    ");
    std::string expected = Beginning() + kPass1 + kPass2;
    // 24000 to 1000000 in steps of 8000 makes 123 lines, with the first two 125.
    for (unsigned total = 24000; total <= 1000000; total += 8000) {
        expected += "\r  " + std::to_string(total) + "/1000000     Spannungen: " + kLaterPass;
    }
    expected += kFinishPrompt;
    EXPECT_EQ(result.output, expected);
    EXPECT_NE(result.output.find("\r  1000000/1000000     Spannungen: "), std::string::npos);

    std::vector<std::string> trace = SetUpTrace();
    // The total reaches 1000000 in the 125th pass and the loop ends there: StopMeasure follows
    // with no further count query.
    for (int pass = 0; pass < 125; ++pass) Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Bradask, WaitsWithoutPauseOrOutputForATriggerThatNeverComesUntilEsc) {
    const ProgramResult result = Bradask("trigger never\n", "@1000 key:27");
    EXPECT_EQ(result.output, Beginning() + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    // ESC comes at the 1000th look, before that turn's query, which leaves 999 queries. No Sleep
    // stands between them, as a turn that reads nothing does not pause.
    for (int poll = 1; poll < 1000; ++poll) trace.push_back("AD_GetNumberOfValues(0, &) = 0 [0]");
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Bradask, StreamsOnceTheTriggerEventHasCome) {
    // 8 ms of card time per call: StartMeasure is the 10th call (80 ms), the
    // event comes 100 ms later, between the 12th and 13th count query, and
    // 400 values per input come in with every call from then on.
    const ProgramResult result = Bradask("clock virtual 8000\ntrigger after 0.1\n", "@20 key:27");
    EXPECT_EQ(result.output, Beginning() + kPass1 + kPass2 + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    // Query n is call 10 + n. The 12th comes at 22 x 8 = 176 ms, before the event at 180 ms; the
    // 13th comes at 184 ms, 4 ms after it, which at 50000 values a second is 200 values.
    for (int poll = 1; poll <= 12; ++poll) trace.push_back("AD_GetNumberOfValues(0, &) = 0 [0]");
    for (const char* ready : {"200", "600", "1000", "1400", "1800"}) {
        trace.push_back(std::string("AD_GetNumberOfValues(0, &) = 0 [") + ready + "]");
    }
    // The first pass leaves 200 of the 2200 values. The four reads and the next query add 5 x 400,
    // so the second pass finds 2200 again.
    Append(trace, FullPass("2200"));
    Append(trace, FullPass("2200"));
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Bradask, EscDuringTheLoopEndsTheStatusLineAndOtherKeysChangeNothing) {
    const ProgramResult result = Bradask(kBlocksReady, "@2 key:97 @4 key:27");
    // The notice is written out to pin its place directly behind the last status line, with no
    // line break between. Key 97 at the second look costs no pass: all three run whole.
    EXPECT_EQ(result.output, Beginning() + kPass1 + kPass2 + "\r  24000/1000000     Spannungen: " + kLaterPass +
                                 "Sie haben <ESC> gedrueckt.\r\n" + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    for (int pass = 0; pass < 3; ++pass) Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

// 1999 is one value short of a block, the closest case that must not read. Neither short answer
// leads to a read, a status line or a Sleep.
TEST(Bradask, FewerValuesReadyThanABlockReadNothingWriteNothingAndDoNotPause) {
    const ProgramResult result = Bradask("ready AD 1999 0 2000\n", "@4 key:27");
    EXPECT_EQ(result.output, Beginning() + kPass1 + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [1999]", "AD_GetNumberOfValues(0, &) = 0 [0]"});
    Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Bradask, ReadsThatDeliverLessCountWhatTheyDeliveredUntilTheTarget) {
    // Each input is asked for a whole block again; 4 x 1500 values a pass
    // reach the target in the 167th pass.
    const ProgramResult result = Bradask(std::string(kBlocksReady) + "deliver AD 1500\n");
    std::string expected = Beginning() + Status(6000, {"1.50", "-0.25", "0.00", "10.00"}) +
                           Status(12000, {"-0.46", "-1.00", "0.00", "1.235E04"});
    // 166 passes give 996000, still below the target, so one more runs and the total ends past it
    // at 1002000.
    for (unsigned total = 18000; total <= 1002000; total += 6000) {
        expected += "\r  " + std::to_string(total) + "/1000000     Spannungen: " + kLaterPass;
    }
    expected += kFinishPrompt;
    EXPECT_EQ(result.output, expected);
    // It has to be an ASSERT, because the iterators below would run past the end of a shorter
    // trace. Entries 11 to 14 are the first pass's reads, after ten set-up calls and the count
    // query.
    ASSERT_GT(result.trace.size(), 20u);
    EXPECT_EQ(std::vector<std::string>(result.trace.begin() + 11, result.trace.begin() + 15),
              (std::vector<std::string>{Read(0, 1500), Read(1, 1500), Read(2, 1500), Read(3, 1500)}));
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Bradask, FailedReadSkipsTheRemainingInputsOfThatPassEveryTimeItRecurs) {
    // Uses 6 and 8 of AD_ReadData are input 1 in the second and third pass:
    // inputs 1 to 3 keep their voltages, the total grows by input 0's block.
    const ProgramResult result =
        Bradask(std::string(kBlocksReady) + "fail AD_ReadData 6 -77\nfail AD_ReadData 8 -77\n", "@4 key:27", "\n\n\n");
    const std::string report = ErrorReport(-77, "Simulierter Fehler mit negativer Nummer");
    // Input 0 alone adds 2000 in each failed pass: 8000, 10000, 12000. The status line is still
    // written after the report, with input 0's new voltage beside the old ones of the others.
    EXPECT_EQ(result.output, Beginning() + kPass1 + report + Status(10000, {"-0.46", "-0.25", "0.00", "10.00"}) +
                                 report + Status(12000, {"1.23", "-0.25", "0.00", "10.00"}) + kEscNotice +
                                 kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    // The failed read ends its pass, so a pass makes two reads: 1 to 4 belong to the first pass, 5
    // and 6 to the second, 7 and 8 to the third. That is why the settings name uses 6 and 8.
    for (int pass = 2; pass <= 3; ++pass) {
        Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [2000]", Read(0)});
        Append(trace,
               FailedCall("AD_ReadData(0, 1, &, &, &2000, 0, 0)", 0, -77, "Simulierter Fehler mit negativer Nummer"));
        // A pass cut short by a failed read still pauses, unlike a turn with too few values ready.
        trace.push_back("Sleep(1)");
    }
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1) << "a reported failure is not a success";
}

// A failed query is not tried again, but the measurement is already running, so StopMeasure and
// the finish prompt still follow.
TEST(Bradask, FailedCountQueryEndsTheLoop) {
    const ProgramResult result = Bradask(std::string(kBlocksReady) + "fail AD_GetNumberOfValues 2 77\n", "", "\n\n");
    EXPECT_EQ(result.output, Beginning() + kPass1 + ErrorReport(77, "Simulierter Fehler") + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    Append(trace, FailedCall("AD_GetNumberOfValues(0, &)", 0, 77, "Simulierter Fehler"));
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Bradask, FailedStopEndsWithoutTheFinishPrompt) {
    const ProgramResult result = Bradask(std::string(kBlocksReady) + "fail StopMeasure 1 77\n", "@2 key:27", "\n\n");
    EXPECT_EQ(result.output, Beginning() + kPass1 + kEscNotice + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    Append(trace, FailedCall("StopMeasure(0)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The parameter is the index in kSetUpCalls of the call that fails.
class BradaskSetUpFailure : public testing::TestWithParam<std::size_t> {};

TEST_P(BradaskSetUpFailure, EndsTheProgramAtOnceWithoutStopOrFinishPrompt) {
    const ProgramResult result = Bradask(FailureOf(kSetUpCalls, GetParam(), 77), "", "\n\n");
    // No start message, even when StartMeasure itself fails: it is printed only once that call has
    // succeeded.
    EXPECT_EQ(result.output, std::string(kBanner) + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = OpeningCalls();
    // The calls before the failing one succeed and none after it is made.
    Append(trace, Succeeded(std::vector<std::string>(kSetUpCalls.begin(), kSetUpCalls.begin() + GetParam())));
    Append(trace, FailedCall(kSetUpCalls[GetParam()], 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The range's end is exclusive: 0 to 7, one for each of the eight calls. A longer kSetUpCalls
// needs a higher end, or its last calls go untested.
INSTANTIATE_TEST_SUITE_P(EveryCall, BradaskSetUpFailure, testing::Range<std::size_t>(0, 8));

// With no card found, -1 serves both as card ID and as error number in GetErrorDescription. The
// program ends before the banner and makes no other call.
TEST(Bradask, NegativeCardIdIsReportedAsItsOwnErrorNumber) {
    const ProgramResult result = Bradask("card none\n");
    EXPECT_EQ(result.output, ErrorReport(-1, "Keine Karte gefunden."));
    EXPECT_EQ(result.trace,
              (std::vector<std::string>{"GetFirstDevice() = -1",
                                        "GetErrorDescription(-1, -1, &) = 0 [\"Keine Karte gefunden.\"]"}));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Bradask, GermanStatusLineAndTheBannerSaysIdZeroWhateverTheCardId) {
    ProgramRun run;
    run.program = "bradask";
    run.settings = ScriptedCard(std::string(kSignals) + kBlocksReady + "card 7 QV2-7 Sieben\n");
    run.keys = "@2 key:27";
    run.input = "\n";
    run.environment = {{"LC_ALL", "de_DE.UTF-8"}};
    const ProgramResult result = RunProgram(run);
    // The voltages are written out because kPass1 has decimal points, where this locale gives
    // commas.
    EXPECT_EQ(result.output, "Verwende Karte mit ID 0.\r\nSerial Number : QV2-7\r\n" + std::string(kStartMessage) +
                                 "\r  8000/1000000     Spannungen: 1,50    -0,25    0,00    10,00    " + kEscNotice +
                                 kFinishPrompt);
    // Entry 2 is the first call after the two opening ones; it carries the card's real ID, 7.
    EXPECT_EQ(result.trace.at(2), "AD_AddChannelToList(7, 0, 0, 0, 1) = 0");
}

// With the streaming switch on, the card streams the four inputs together
// and one read of 8000 values fetches a block of each.
std::vector<std::string> StreamingSetUpTrace() {
    std::vector<std::string> trace = SetUpTrace();
    // Before the last two entries means after ConfigCard and before ConfigMeasure and
    // StartMeasure.
    trace.insert(trace.end() - 2, "SetStreamingMode(0, 1) = 0");
    return trace;
}

// 8000 is 4 x 2000, fetched by a single read that names input 0 only.
std::vector<std::string> StreamingPass(const std::string& ready = "8000") {
    return {"AD_GetNumberOfValues(0, &) = 0 [" + ready + "]", "AD_ReadData(0, 0, &, &, &8000, 0, 0) = 0 [8000]",
            "Sleep(1)"};
}

// 7999 is one value short and leads to no read. The two passes after it print the same lines as
// the program without streaming, since totals and voltages agree.
TEST(BradaskStreaming, OneReadFetchesTheFirstScanOfEveryInput) {
    const ProgramResult result = Bradask("ready AD 7999 8000\n", "@4 key:27", "\n", "bradask_streaming");
    EXPECT_EQ(result.output, Beginning() + kPass1 + kPass2 + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = StreamingSetUpTrace();
    trace.push_back("AD_GetNumberOfValues(0, &) = 0 [7999]");
    Append(trace, StreamingPass());
    Append(trace, StreamingPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

// Without streaming a failed read only cuts its pass short; here it ends the loop, with no second
// status line and no Sleep. StopMeasure and the finish prompt still follow.
TEST(BradaskStreaming, FailedReadEndsTheLoop) {
    const ProgramResult result = Bradask("ready AD 8000\nfail AD_ReadData 2 77\n", "", "\n\n", "bradask_streaming");
    EXPECT_EQ(result.output, Beginning() + kPass1 + ErrorReport(77, "Simulierter Fehler") + kFinishPrompt);
    std::vector<std::string> trace = StreamingSetUpTrace();
    Append(trace, StreamingPass());
    trace.push_back("AD_GetNumberOfValues(0, &) = 0 [8000]");
    Append(trace, FailedCall("AD_ReadData(0, 0, &, &, &8000, 0, 0)", 0, 77, "Simulierter Fehler"));
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(BradaskStreaming, FailedSetStreamingModeEndsTheProgram) {
    const ProgramResult result = Bradask("fail SetStreamingMode 1 77\n", "", "\n\n", "bradask_streaming");
    EXPECT_EQ(result.output, std::string(kBanner) + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = OpeningCalls();
    // The first six calls, up to ConfigCard, succeed; ConfigMeasure and StartMeasure are not
    // reached.
    Append(trace, Succeeded(std::vector<std::string>(kSetUpCalls.begin(), kSetUpCalls.begin() + 6)));
    Append(trace, FailedCall("SetStreamingMode(0, 1)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
