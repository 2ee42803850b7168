// morvade as a whole process against the scripted card.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

// A sequence moves on by one value per block read, not per single value: the first block of input
// 0 shows 1.2349, the second -0.456, and all later ones 2. The 100 values ready are just enough
// for a block, so by default every pass reads.
const char kValues[] =
    "ready AD 100\n"
    "analog 0 sequence 1.2349 -0.456 2\n"
    "analog 1 constant -0.004\n"
    "ttl sequence 5 6 7\n"
    "describe 77 Simulierter Fehler\n"
    "describe -77 Simulierter Fehler mit negativer Nummer\n";

// The calls stand without their results, because the list serves two purposes: Succeeded() turns
// it into the trace of a set-up that works, and MorvadeSetUpFailure picks the call that fails by
// its index. The order counts: the lists are cleared before channels are added, and the start
// comes last.
const std::vector<std::string> kSetUpCalls = {
    "ClearAllChannelLists(0)",
    "AD_AddChannelToList(0, 0, 0, 0, 1)",
    "AD_AddChannelToList(0, 1, 0, 0, 1)",
    "TTL_AddChannelToList(0, 0, 1, 0)",
    "TTL_AddChannelToList(0, 1, 1, 0)",
    "TTL_AddChannelToList(0, 2, 1, 0)",
    "TTL_AddChannelToList(0, 3, 1, 0)",
    "TTL_AddChannelToList(0, 4, 1, 0)",
    "TTL_AddChannelToList(0, 5, 1, 0)",
    "TTL_AddChannelToList(0, 6, 1, 0)",
    "TTL_AddChannelToList(0, 7, 1, 0)",
    "AD_SetFrequency(0, 1000)",
    "ConfigMeasure(0)",
    "StartMeasure(0)",
};

std::vector<std::string> SetUpTrace() {
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Succeeded(kSetUpCalls));
    return trace;
}

// The number behind the & is the count asked for, the one in brackets the count delivered. They
// differ in the tests where a read delivers less.
const std::vector<std::string> kAnalogReads = {"AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [100]",
                                               "AD_ReadData(0, 1, &, &, &100, 0, 0) = 0 [100]"};

// The calls of a pass with a block ready.
std::vector<std::string> FullPass() {
    // The number of values ready is queried first, then both analog inputs are read, then the TTL
    // block. The wait ends the pass.
    std::vector<std::string> pass = {"AD_GetNumberOfValues(0, &) = 0 [100]"};
    Append(pass, kAnalogReads);
    Append(pass, {"TTL_ReadData(0, &, &100, 0, 0) = 0 [100]", "Sleep(1)"});
    return pass;
}

// The twelve blanks at the end cover what a longer earlier line would leave, for example when
// "-0.46" gives way to "2.00".
std::string Status(unsigned total, const std::string& voltages, const std::string& ttl) {
    return "\r  " + std::to_string(total) + " / 10000,  Volt: " + voltages + " , TTL: " + ttl + "            ";
}

// The voltages are rounded to two decimals: 1.2349 gives 1.23, and -0.004 gives 0.00 without a
// minus sign.
const std::string kPass1 = Status(100, "1.23 0.00", "5");
const std::string kPass2 = Status(200, "-0.46 0.00", "6");

ProgramResult Morvade(const std::string& settings, const std::string& keys = "", const std::string& input = "\n") {
    ProgramRun run;
    run.program = "morvade";
    // The caller's settings follow the defaults and replace those for the same item: "ready AD 250
    // 100000" takes the place of the 100 above it.
    run.settings = ScriptedCard(kValues + settings);
    run.keys = keys;
    run.input = input;
    return RunProgram(run);
}

TEST(Morvade, CompleteRunStreamsUntilTheTargetCount) {
    const ProgramResult result = Morvade("");

    // Compares the helper with text written out in full. Without this, a mistake in Status() would
    // only show as a difference in some long output.
    EXPECT_EQ(kPass1, "\r  100 / 10000,  Volt: 1.23 0.00 , TTL: 5            ");
    std::string expected = std::string(kBanner) + "\r\n" + kPass1 + kPass2;
    // Totals 300 to 10000 in steps of 100 are 98 lines, which together with the first two make the
    // 100 passes expected in the trace.
    for (unsigned total = 300; total <= 10000; total += 100) expected += Status(total, "2.00 0.00", "7");
    expected += kFinishPrompt;
    EXPECT_EQ(result.output, expected);

    std::vector<std::string> trace = SetUpTrace();
    for (int pass = 0; pass < 100; ++pass) Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Morvade, EscBeforeTheFirstPassStopsAtOnce) {
    const ProgramResult result = Morvade("", "@1 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    // The measurement is already running when the loop begins, so it has to be stopped even if no
    // pass took place. The count query is missing because the key is polled before it.
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Morvade, EscDuringTheLoopFollowsTheTwelveBlanksAndOtherKeysChangeNothing) {
    // The key at poll 2 is no ESC and leaves its pass complete. ESC at poll 4 ends the loop after
    // three passes.
    const ProgramResult result = Morvade("", "@2 key:120 @4 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + kPass1 + kPass2 + Status(300, "2.00 0.00", "7") +
                                 kEscNotice + kFinishPrompt);
    // Checks the twelve blanks literally, so that a change to Status() cannot hide their loss.
    EXPECT_NE(result.output.find("TTL: 7            Sie haben"), std::string::npos);
    std::vector<std::string> trace = SetUpTrace();
    for (int pass = 0; pass < 3; ++pass) Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Morvade, MoreValuesReadyThanTheTtlBlockHoldsAreReadOnlyAsFarAsItHolds) {
    // The ready count is the TTL read's count: 250 would be written past
    // the end of the 100 values of the TTL block.
    const ProgramResult result = Morvade("ready AD 250 100000\n", "@3 key:27");
    // The totals are 100 and 200, so they count the values read and not the 250 and 100000
    // reported as ready.
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + kPass1 + kPass2 + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    for (const char* ready : {"250", "100000"}) {
        trace.push_back(std::string("AD_GetNumberOfValues(0, &) = 0 [") + ready + "]");
        Append(trace, kAnalogReads);
        Append(trace, {"TTL_ReadData(0, &, &100, 0, 0) = 0 [100]", "Sleep(1)"});
    }
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Morvade, FewerValuesReadyReadNeitherInputsNorTtlButRewriteTheStatusLine) {
    const ProgramResult result = Morvade("ready AD 99 0 100\n", "@4 key:27");
    // Even 99 values are one too few for a block. Both short passes show the initial zeros, and
    // the third shows the first values of the sequences, as nothing was taken from them before.
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + Status(0, "0.00 0.00", "0") + Status(0, "0.00 0.00", "0") +
                                 kPass1 + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace,
           {"AD_GetNumberOfValues(0, &) = 0 [99]", "Sleep(1)", "AD_GetNumberOfValues(0, &) = 0 [0]", "Sleep(1)"});
    Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Morvade, ReadsThatDeliverLessCountWhatTheInputsDelivered) {
    // Input 1 is asked for what input 0 delivered; the TTL read gets the
    // ready count, and the total grows by the analog read count.
    const ProgramResult result = Morvade("deliver AD 60 100 30\ndeliver TTL 10\n", "@3 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + Status(60, "1.23 0.00", "5") +
                                 Status(90, "-0.46 0.00", "6") + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace,
           {"AD_GetNumberOfValues(0, &) = 0 [100]", "AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [60]",
            "AD_ReadData(0, 1, &, &, &60, 0, 0) = 0 [60]", "TTL_ReadData(0, &, &100, 0, 0) = 0 [10]", "Sleep(1)"});
    Append(trace,
           {"AD_GetNumberOfValues(0, &) = 0 [100]", "AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [30]",
            "AD_ReadData(0, 1, &, &, &30, 0, 0) = 0 [30]", "TTL_ReadData(0, &, &100, 0, 0) = 0 [10]", "Sleep(1)"});
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Morvade, FailedAnalogReadSkipsInputOneButTheTtlReadAndTheTotalGoOn) {
    // Use 3 of AD_ReadData is input 0 in the second pass.
    const ProgramResult result = Morvade("analog 1 sequence 5 6\nfail AD_ReadData 3 -77\n", "@3 key:27", "\n\n");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + Status(100, "1.23 5.00", "5") +
                                 ErrorReport(-77, "Simulierter Fehler mit negativer Nummer") +
                                 Status(200, "1.23 5.00", "6") + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    trace.push_back("AD_GetNumberOfValues(0, &) = 0 [100]");
    Append(trace, FailedCall("AD_ReadData(0, 0, &, &, &100, 0, 0)", 0, -77, "Simulierter Fehler mit negativer Nummer"));
    Append(trace, {"TTL_ReadData(0, &, &100, 0, 0) = 0 [100]", "Sleep(1)", "StopMeasure(0) = 0"});
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1) << "a reported failure is not a success";
}

TEST(Morvade, FailedTtlReadEndsTheLoopWithoutCountingItsBlock) {
    const ProgramResult result = Morvade("fail TTL_ReadData 2 77\n", "", "\n\n");
    EXPECT_EQ(result.output,
              std::string(kBanner) + "\r\n" + kPass1 + ErrorReport(77, "Simulierter Fehler") + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    trace.push_back("AD_GetNumberOfValues(0, &) = 0 [100]");
    Append(trace, kAnalogReads);
    Append(trace, FailedCall("TTL_ReadData(0, &, &100, 0, 0)", 0, 77, "Simulierter Fehler"));
    // No wait and no second status line follow the failed read, but the measurement is stopped and
    // the finish prompt still appears. The exit status alone keeps the failure.
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Morvade, FailedCountQueryEndsTheLoop) {
    const ProgramResult result = Morvade("fail AD_GetNumberOfValues 2 77\n", "", "\n\n");
    EXPECT_EQ(result.output,
              std::string(kBanner) + "\r\n" + kPass1 + ErrorReport(77, "Simulierter Fehler") + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    // Without a count nothing can be read, so the failed query is followed directly by the stop.
    Append(trace, FailedCall("AD_GetNumberOfValues(0, &)", 0, 77, "Simulierter Fehler"));
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Morvade, FailedStopEndsWithoutTheFinishPrompt) {
    const ProgramResult result = Morvade("fail StopMeasure 1 77\n", "@2 key:27", "\n\n");
    // The stop comes after the notice, and its failure ends the program before the finish prompt.
    // Compare a failure inside the loop, which still reaches that prompt.
    EXPECT_EQ(result.output,
              std::string(kBanner) + "\r\n" + kPass1 + kEscNotice + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    Append(trace, FailedCall("StopMeasure(0)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The parameter is an index into kSetUpCalls, the call that is to fail.
class MorvadeSetUpFailure : public testing::TestWithParam<std::size_t> {};

TEST_P(MorvadeSetUpFailure, EndsTheProgramAtOnceWithoutStopOrFinishPrompt) {
    // Several set-up calls use the same function, so the setting has to hit the right use of it:
    // index 4 is the second TTL_AddChannelToList.
    const ProgramResult result = Morvade(FailureOf(kSetUpCalls, GetParam(), 77), "", "\n\n");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = OpeningCalls();
    // The range stops before the failing call. For index 0 it is empty, and the failure follows
    // the opening calls directly.
    Append(trace, Succeeded(std::vector<std::string>(kSetUpCalls.begin(), kSetUpCalls.begin() + GetParam())));
    // The trace ends with the failure: no later set-up call and no StopMeasure, not even when
    // StartMeasure itself fails at index 13.
    Append(trace, FailedCall(kSetUpCalls[GetParam()], 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The end of the range is exclusive, so the indices are 0 to 13. The 14 must match the size of
// kSetUpCalls: a larger number would index past its end, a smaller one would leave calls untested.
INSTANTIATE_TEST_SUITE_P(EveryCall, MorvadeSetUpFailure, testing::Range<std::size_t>(0, 14));

TEST(Morvade, NegativeCardIdIsReportedAsItsOwnErrorNumber) {
    const ProgramResult result = Morvade("card none\n");
    // The report stands alone, because the card ID is checked before the banner is written.
    EXPECT_EQ(result.output, ErrorReport(-1, "Keine Karte gefunden."));
    EXPECT_EQ(result.trace,
              (std::vector<std::string>{"GetFirstDevice() = -1",
                                        "GetErrorDescription(-1, -1, &) = 0 [\"Keine Karte gefunden.\"]"}));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Morvade, BannerSaysIdZeroWhateverTheCardIdAndTheSeparatorFollowsTheLocale) {
    ProgramRun run;
    run.program = "morvade";
    // Input 1 is -0.006 here, which rounds to -0,01 and keeps its minus sign, unlike the -0.004 of
    // the defaults, which rounds to zero.
    run.settings = ScriptedCard(std::string(kValues) + "card 7 QV2-7 Sieben\nanalog 1 constant -0.006\n");
    run.keys = "@2 key:27";
    run.input = "\n";
    run.environment = {{"LC_ALL", "de_DE.UTF-8"}};
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.output, "Verwende Karte mit ID 0.\r\nSerial Number : QV2-7\r\n\r\n" +
                                 Status(100, "1,23 -0,01", "5") + kEscNotice + kFinishPrompt);
    // The first set-up call carries the real ID 7, so the 0 in the banner is fixed text and not
    // the ID in use.
    EXPECT_EQ(result.trace.at(2), "ClearAllChannelLists(7) = 0");
}

}  // namespace
