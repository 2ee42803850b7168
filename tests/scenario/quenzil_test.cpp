// quenzil as a whole process against the scripted card.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

// The numbers are chosen to show the rounding to two places: 1.2349 appears as 1.23, -0.456 as
// -0.46 and -0.006 as -0.01. A sequence stays at its last value once used up, so from the third
// pass on the screen shows 2.00 and from the second on 1235.
const char kValues[] =
    "ready AD 100\n"
    "ready CT 100\n"
    "analog 0 sequence 1.2349 -0.456 2\n"
    "analog 1 constant -0.006\n"
    "counter 0 sequence 1234 1235\n"
    "describe 77 Simulierter Fehler\n"
    "describe -77 Simulierter Fehler mit negativer Nummer\n";

// The calls in the order the program makes them, without results. QuenzilSetUpFailure uses
// positions in this list, so a call added or removed here also changes the range at its
// instantiation.
const std::vector<std::string> kSetUpCalls = {
    "ClearAllChannelLists(0)",
    "AD_AddChannelToList(0, 0, 0, 0, 1)",
    "AD_AddChannelToList(0, 1, 0, 0, 1)",
    "CT_AddChannelToList(0, 0, 1)",
    "CT_FrequencyCounter(0, 0, 0, 0, 0)",
    "AD_SetFrequency(0, 1000)",
    "CT_SetFrequency(0, 1000)",
    "ConfigMeasure(0)",
    "StartMeasure(0)",
};

// The trace up to the start of the loop when nothing fails: card opened, channels listed,
// measurement started.
std::vector<std::string> SetUpTrace() {
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Succeeded(kSetUpCalls));
    return trace;
}

// The "&100" is the count a read asks for, the number in brackets the count it delivered. The two
// differ when the card delivers less than a block.
const std::vector<std::string> kAnalogPart = {"AD_GetNumberOfValues(0, &) = 0 [100]",
                                              "AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [100]",
                                              "AD_ReadData(0, 1, &, &, &100, 0, 0) = 0 [100]"};
const std::vector<std::string> kCounterPart = {"CT_GetNumberOfValues(0, &) = 0 [100]",
                                               "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]"};

// The calls of a pass in which both kinds have a block ready.
std::vector<std::string> FullPass() {
    std::vector<std::string> pass = kAnalogPart;
    Append(pass, kCounterPart);
    pass.push_back("Sleep(1)");
    return pass;
}

// Both totals count values read so far, not passes. The blanks at the end belong to the line, and
// the next text follows them directly because there is no line end.
std::string Status(unsigned analogTotal, unsigned counterTotal, const std::string& voltages, const std::string& count) {
    return "\r  " + std::to_string(analogTotal) + " CT:" + std::to_string(counterTotal) +
           " von 10000,  Volt: " + voltages + " , CT:" + count + "             ";
}

// The first two passes differ from all later ones, since the sequences are still moving: input 0
// goes from 1.23 to -0.46 and the counter from 1234 to 1235.
const std::string kPass1 = Status(100, 100, "1.23 -0.01", "1234");
const std::string kPass2 = Status(200, 200, "-0.46 -0.01", "1235");

ProgramResult Quenzil(const std::string& settings, const std::string& keys = "", const std::string& input = "\n") {
    ProgramRun run;
    run.program = "quenzil";
    // The test's lines come after the common ones, so a second "ready AD" line there takes the
    // place of the one in kValues.
    run.settings = ScriptedCard(kValues + settings);
    run.keys = keys;
    // One line end answers the finish prompt. A test whose run also shows an error report passes
    // two, because the report waits for Enter as well.
    run.input = input;
    return RunProgram(run);
}

TEST(Quenzil, CompleteRunStreamsUntilTheTargetCount) {
    const ProgramResult result = Quenzil("");

    // Checks Status against a line written out in full, so that a slip in the helper's blanks
    // shows up here and not as a mismatch in every other test.
    EXPECT_EQ(kPass1, "\r  100 CT:100 von 10000,  Volt: 1.23 -0.01 , CT:1234             ")
        << "the counts end in one blank and twelve more";
    std::string expected = std::string(kBanner) + "\r\n" + kPass1 + kPass2;
    // Each pass reads 100 values, so the target of 10000 takes 100 passes. The first two are
    // kPass1 and kPass2, and this loop adds the 98 from 300 to 10000.
    for (unsigned total = 300; total <= 10000; total += 100) expected += Status(total, total, "2.00 -0.01", "1235");
    expected += kFinishPrompt;
    EXPECT_EQ(result.output, expected);

    std::vector<std::string> trace = SetUpTrace();
    for (int pass = 0; pass < 100; ++pass) Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

// The keys are polled before the card is asked for values, so the trace has no query at all. The
// measurement is already running by then and still has to be stopped.
TEST(Quenzil, EscBeforeTheFirstPassStopsAtOnce) {
    const ProgramResult result = Quenzil("", "@1 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Quenzil, EscDuringTheLoopFollowsTheTwelveBlanksAndOtherKeysChangeNothing) {
    // A letter at the second poll, an arrow key (character 0) at the fourth,
    // ESC at the sixth: the keys' releases are taken by the polls between.
    const ProgramResult result = Quenzil("", "@2 key:97 @4 key:0 @6 key:27");
    // ESC at the sixth poll leaves five passes: kPass1, kPass2 and the totals 300, 400 and 500.
    std::string later;
    for (unsigned total = 300; total <= 500; total += 100) later += Status(total, total, "2.00 -0.01", "1235");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + kPass1 + kPass2 + later +
                                 "Sie haben <ESC> gedrueckt.\r\n" + kFinishPrompt);
    // The notice stands on the same line as the last status, right behind its thirteen blanks, as
    // no line end comes between them.
    EXPECT_NE(result.output.find("1235             Sie haben"), std::string::npos);
    std::vector<std::string> trace = SetUpTrace();
    for (int pass = 0; pass < 5; ++pass) Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Quenzil, PassesWithFewerThanABlockReadyReadNothingOfThatKind) {
    // Pass 1: neither kind has a block. Pass 2: only the counter. Pass 3: both.
    const ProgramResult result = Quenzil("ready AD 99 42 100\nready CT 0 100\n", "@4 key:27");
    // Until the first read of a kind, its values show as zero. Passes without a read use up
    // nothing of a sequence, so the third pass shows 1.23, the first value of input 0, beside
    // 1235, the second of the counter.
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + Status(0, 0, "0.00 0.00", "0") +
                                 Status(0, 100, "0.00 0.00", "1234") + Status(100, 200, "1.23 -0.01", "1235") +
                                 kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    // 99 is one short of a block of 100, so the query is made but no read follows. The pause comes
    // all the same.
    Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [99]", "CT_GetNumberOfValues(0, &) = 0 [0]", "Sleep(1)"});
    Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [42]", "CT_GetNumberOfValues(0, &) = 0 [100]",
                   "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]", "Sleep(1)"});
    Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Quenzil, ReadsThatDeliverLessCountWhatTheyDelivered) {
    // The counter delivers a full block and then 30, giving totals of 100 and 130. The analog
    // total grows by 60 a pass, once for both inputs together.
    const ProgramResult result = Quenzil("deliver AD 60\ndeliver CT 100 30\n", "@3 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + Status(60, 100, "1.23 -0.01", "1234") +
                                 Status(120, 130, "-0.46 -0.01", "1235") + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    // Input 1 is asked for the 60 values that input 0 delivered, not for 100, so both inputs
    // advance by the same count.
    Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [100]", "AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [60]",
                   "AD_ReadData(0, 1, &, &, &60, 0, 0) = 0 [60]", "CT_GetNumberOfValues(0, &) = 0 [100]",
                   "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]", "Sleep(1)"});
    Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [100]", "AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [60]",
                   "AD_ReadData(0, 1, &, &, &60, 0, 0) = 0 [60]", "CT_GetNumberOfValues(0, &) = 0 [100]",
                   "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [30]", "Sleep(1)"});
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Quenzil, FailedAnalogReadSkipsInputOneButTheTotalAndTheCounterGoOn) {
    // Use 3 of AD_ReadData is input 0 in the second pass: input 1 keeps its
    // voltage, the total still grows by the read count.
    const ProgramResult result = Quenzil("analog 1 sequence 5 6\nfail AD_ReadData 3 -77\n", "@3 key:27", "\n\n");
    // The report comes between the two statuses and the loop goes on after it. In the second
    // status the voltages are those of the first pass, although input 1 would have had 6 next,
    // while the counter has moved to 1235.
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + Status(100, 100, "1.23 5.00", "1234") +
                                 ErrorReport(-77, "Simulierter Fehler mit negativer Nummer") +
                                 Status(200, 200, "1.23 5.00", "1235") + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    trace.push_back("AD_GetNumberOfValues(0, &) = 0 [100]");
    // After the failed read and its description the trace goes straight on to the counter. A read
    // of input 1 in this pass would mean that the two inputs' values no longer belong together.
    Append(trace, FailedCall("AD_ReadData(0, 0, &, &, &100, 0, 0)", 0, -77, "Simulierter Fehler mit negativer Nummer"));
    Append(trace, kCounterPart);
    Append(trace, {"Sleep(1)", "StopMeasure(0) = 0"});
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1) << "a reported failure is not a success";
}

// The first read of the counter fails, so its value is still the initial 0 while its total already
// shows 100. ESC at the second poll ends the run after this one pass.
TEST(Quenzil, FailedCounterReadStillAddsTheReadCount) {
    const ProgramResult result = Quenzil("fail CT_ReadData 1 77\n", "@2 key:27", "\n\n");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + ErrorReport(77, "Simulierter Fehler") +
                                 Status(100, 100, "1.23 -0.01", "0") + kEscNotice + kFinishPrompt);
    EXPECT_EQ(result.exitStatus, 1);
}

// One case for each query of the loop. A failed query ends the loop, unlike a failed read, which
// is reported and passed over.
struct LoopFailure {
    const char* function;
    const char* failingCall;  // the call as the trace shows it
    // The analog query comes first in a pass. When the counter's query fails, the analog reads of
    // the same pass are already in the trace.
    bool afterTheAnalogPart;
};

class QuenzilLoopFailure : public testing::TestWithParam<LoopFailure> {};

// The second pass writes no status, since the loop ends before that point, yet the measurement is
// stopped and the finish prompt shown as after a complete run. Only the exit status tells the two
// apart.
TEST_P(QuenzilLoopFailure, EndsTheLoopThenStopsAndShowsTheFinishPrompt) {
    const LoopFailure& failure = GetParam();
    // The query fails in the second pass: the report stands behind the first status line.
    const ProgramResult result = Quenzil(std::string("fail ") + failure.function + " 2 77\n", "", "\n\n");
    EXPECT_EQ(result.output,
              std::string(kBanner) + "\r\n" + kPass1 + ErrorReport(77, "Simulierter Fehler") + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    if (failure.afterTheAnalogPart) {
        Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [100]", "AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [100]",
                       "AD_ReadData(0, 1, &, &, &100, 0, 0) = 0 [100]"});
    }
    Append(trace, FailedCall(failure.failingCall, 0, 77, "Simulierter Fehler"));
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(CountQueries, QuenzilLoopFailure,
                         testing::Values(LoopFailure{"AD_GetNumberOfValues", "AD_GetNumberOfValues(0, &)", false},
                                         LoopFailure{"CT_GetNumberOfValues", "CT_GetNumberOfValues(0, &)", true}));

// The stop comes after the ESC notice, so its report stands behind that. The report is then the
// last thing written.
TEST(Quenzil, FailedStopEndsWithoutTheFinishPrompt) {
    const ProgramResult result = Quenzil("fail StopMeasure 1 77\n", "@2 key:27", "\n\n");
    EXPECT_EQ(result.output,
              std::string(kBanner) + "\r\n" + kPass1 + kEscNotice + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    Append(trace, FailedCall("StopMeasure(0)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The parameter is the position in kSetUpCalls of the call that fails.
class QuenzilSetUpFailure : public testing::TestWithParam<std::size_t> {};

TEST_P(QuenzilSetUpFailure, EndsTheProgramAtOnceWithoutStopOrFinishPrompt) {
    // FailureOf turns the position into a use of the function: position 2 is the second
    // AD_AddChannelToList and gives "fail AD_AddChannelToList 2 77".
    const ProgramResult result = Quenzil(FailureOf(kSetUpCalls, GetParam(), 77), "", "\n\n");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = OpeningCalls();
    // The calls ahead of the failing one succeeded: none for position 0, eight for position 8.
    // Nothing follows the failed call but the request for its description, so StopMeasure must not
    // appear.
    Append(trace, Succeeded(std::vector<std::string>(kSetUpCalls.begin(), kSetUpCalls.begin() + GetParam())));
    Append(trace, FailedCall(kSetUpCalls[GetParam()], 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// Range leaves out its end, so this covers positions 0 to 8, the nine calls of kSetUpCalls. A
// position past the list makes FailureOf throw.
INSTANTIATE_TEST_SUITE_P(EveryCall, QuenzilSetUpFailure, testing::Range<std::size_t>(0, 9));

// The ID -1 is passed on as the error number. Neither the banner nor any set-up call comes before
// the report.
TEST(Quenzil, NegativeCardIdIsReportedAsItsOwnErrorNumber) {
    const ProgramResult result = Quenzil("card none\n");
    EXPECT_EQ(result.output, ErrorReport(-1, "Keine Karte gefunden."));
    EXPECT_EQ(result.trace,
              (std::vector<std::string>{"GetFirstDevice() = -1",
                                        "GetErrorDescription(-1, -1, &) = 0 [\"Keine Karte gefunden.\"]"}));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Quenzil, BannerSaysIdZeroWhateverTheCardIdAndTheSeparatorFollowsTheLocale) {
    ProgramRun run;
    run.program = "quenzil";
    // A card with ID 7 and its own serial number, so kBanner does not fit and the banner is
    // written out below.
    run.settings = ScriptedCard(std::string(kValues) + "card 7 QV2-7 Sieben\n");
    run.keys = "@2 key:27";
    run.input = "\n";
    run.environment = {{"LC_ALL", "de_DE.UTF-8"}};
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.output, "Verwende Karte mit ID 0.\r\nSerial Number : QV2-7\r\n\r\n" +
                                 Status(100, 100, "1,23 -0,01", "1234") + kEscNotice + kFinishPrompt);
    // Entry 2 is the first call after the two opening ones. It carries the real ID 7, although the
    // banner says 0.
    EXPECT_EQ(result.trace.at(2), "ClearAllChannelLists(7) = 0");
}

}  // namespace
