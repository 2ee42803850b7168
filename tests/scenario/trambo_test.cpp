// trambo as a whole process against the scripted card.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

const char kValues[] =
    "ready AD 100\n"
    "ready CT 100\n"
    "analog 0 sequence 1.2349 -0.456 2\n"
    "analog 1 sequence 123.456\n"
    "analog 2 sequence 5 6 7\n"
    "analog 3 constant -0.004\n"
    "counter 0 sequence 1234 1235\n"
    "ttl sequence 5 6 7\n"
    "describe 77 Simulierter Fehler\n"
    "describe -77 Simulierter Fehler mit negativer Nummer\n";

// The order is the order of the trace, and TramboSetUpFailure uses the index as its parameter.
// There are 19 entries; its range must be changed with them.
const std::vector<std::string> kSetUpCalls = {
    "ClearAllChannelLists(0)",
    "AD_AddChannelToList(0, 0, 0, 0, 1)",
    "AD_AddChannelToList(0, 1, 0, 0, 1)",
    "AD_AddChannelToList(0, 2, 0, 0, 1)",
    "AD_AddChannelToList(0, 3, 0, 0, 1)",
    "CT_AddChannelToList(0, 0, 1)",
    "CT_FrequencyCounter(0, 0, 0, 0, 0)",
    "TTL_AddChannelToList(0, 0, 1, 0)",
    "TTL_AddChannelToList(0, 1, 1, 0)",
    "TTL_AddChannelToList(0, 2, 1, 0)",
    "TTL_AddChannelToList(0, 3, 1, 0)",
    "TTL_AddChannelToList(0, 4, 1, 0)",
    "TTL_AddChannelToList(0, 5, 1, 0)",
    "TTL_AddChannelToList(0, 6, 1, 0)",
    "TTL_AddChannelToList(0, 7, 1, 0)",
    "AD_SetFrequency(0, 1000)",
    "CT_SetFrequency(0, 1000)",
    "ConfigMeasure(0)",
    "StartMeasure(0)",
};

std::vector<std::string> SetUpTrace() {
    std::vector<std::string> trace = OpeningCalls();
    for (const std::string& call : kSetUpCalls) trace.push_back(call + " = 0");
    return trace;
}

// The calls of a pass in which both kinds have a block ready.
std::vector<std::string> FullPass() {
    std::vector<std::string> pass = {"AD_GetNumberOfValues(0, &) = 0 [100]"};
    for (int channel = 0; channel < 4; ++channel) {
        pass.push_back("AD_ReadData(0, " + std::to_string(channel) + ", &, &, &100, 0, 0) = 0 [100]");
    }
    Append(pass, {"CT_GetNumberOfValues(0, &) = 0 [100]", "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]",
                  "TTL_ReadData(0, &, &100, 0, 0) = 0 [100]", "Sleep(1)"});
    return pass;
}

// The line starts with a carriage return and has no line end, so each pass writes over the one
// before. In the captured output the passes therefore simply follow one another.
std::string Status(unsigned analogTotal, unsigned counterTotal, const std::string& voltages, const std::string& count,
                   const std::string& ttl) {
    return "\r  " + std::to_string(analogTotal) + " CT:" + std::to_string(counterTotal) +
           " von 10000,  Volt: " + voltages + " , CT:" + count + "  TTL: " + ttl;
}

// Pass 1 takes the first value of each sequence and pass 2 the second; channel 1 has one value and
// repeats it.
const std::string kPass1 = Status(100, 100, "1.23 123.50 5.00 0.00", "1234", "5");
const std::string kPass2 = Status(200, 200, "-0.46 123.50 6.00 0.00", "1235", "6");

// Runs the program once with `settings` behind kValues, so a test's "ready" line comes after the
// standard one and is the one that counts.
ProgramResult Trambo(const std::string& settings, const std::string& keys = "", const std::string& input = "\n") {
    ProgramRun run;
    run.program = "trambo";
    run.settings = ScriptedCard(kValues + settings);
    run.keys = keys;
    run.input = input;
    return RunProgram(run);
}

TEST(Trambo, CompleteRunStreamsUntilTheTargetCount) {
    const ProgramResult result = Trambo("");

    // Checks Status against a literal, as the expectations below are built with it.
    EXPECT_EQ(kPass1, "\r  100 CT:100 von 10000,  Volt: 1.23 123.50 5.00 0.00 , CT:1234  TTL: 5");
    std::string expected = std::string(kBanner) + "\r\n" + kPass1 + kPass2;
    // From the third pass on all sequences stand at their last values. Totals 300 to 10000 in
    // steps of 100 are 98 passes, 100 with the two before.
    for (unsigned total = 300; total <= 10000; total += 100) {
        expected += Status(total, total, "2.00 123.50 7.00 0.00", "1235", "7");
    }
    expected += kFinishPrompt;
    EXPECT_EQ(result.output, expected);

    std::vector<std::string> trace = SetUpTrace();
    for (int pass = 0; pass < 100; ++pass) Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Trambo, EscBeforeTheFirstPassStopsAtOnce) {
    // The empty line after the banner is already written when the first poll takes ESC. The trace
    // goes straight from StartMeasure to StopMeasure.
    const ProgramResult result = Trambo("", "@1 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Trambo, EscDuringTheLoopEndsTheStatusLine) {
    // One poll comes before each pass, so ESC at the third leaves two passes.
    const ProgramResult result = Trambo("", "@3 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + kPass1 + kPass2 + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Trambo, OtherKeysAndArrowKeysChangeNothing) {
    // A letter at the second poll, an arrow key (character 0) at the fourth,
    // ESC at the sixth: the keys' releases are taken by the polls between.
    const ProgramResult result = Trambo("", "@2 key:97 @4 key:0 @6 key:27");
    const std::string pass3 = Status(300, 300, "2.00 123.50 7.00 0.00", "1235", "7");
    const std::string pass4 = Status(400, 400, "2.00 123.50 7.00 0.00", "1235", "7");
    const std::string pass5 = Status(500, 500, "2.00 123.50 7.00 0.00", "1235", "7");
    EXPECT_EQ(result.output,
              std::string(kBanner) + "\r\n" + kPass1 + kPass2 + pass3 + pass4 + pass5 + kEscNotice + kFinishPrompt);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Trambo, PassesWithFewerThanABlockReadyReadNothingOfThatKind) {
    // Pass 1: neither kind has a block, and the TTL read gets the read count
    // of 0 it starts with. Pass 2: only the counter. Pass 3: both.
    const ProgramResult result = Trambo("ready AD 99 42 100\nready CT 0 100\n", "@4 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + Status(0, 0, "0.00 0.00 0.00 0.00", "0", "0") +
                                 Status(0, 100, "0.00 0.00 0.00 0.00", "1234", "5") +
                                 Status(100, 200, "1.23 123.50 5.00 0.00", "1235", "6") + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    // A TTL read of 0 values takes nothing from the sequence, so the second pass still shows its
    // first value, 5.
    Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [99]", "CT_GetNumberOfValues(0, &) = 0 [0]",
                   "TTL_ReadData(0, &, &0, 0, 0) = 0 [0]", "Sleep(1)"});
    // The TTL read has no count query of its own. Its count of 100 is what the counter read left
    // behind.
    Append(trace,
           {"AD_GetNumberOfValues(0, &) = 0 [42]", "CT_GetNumberOfValues(0, &) = 0 [100]",
            "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]", "TTL_ReadData(0, &, &100, 0, 0) = 0 [100]", "Sleep(1)"});
    Append(trace, FullPass());
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
}

TEST(Trambo, ReadsThatDeliverLessCountWhatTheyDelivered) {
    // The analog total grows once a pass, not once a channel: four reads of 60 make 60, then 120.
    // The counter delivers 100, then 30, which makes 130.
    const ProgramResult result = Trambo("deliver AD 60\ndeliver CT 100 30\n", "@3 key:27");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + Status(60, 100, "1.23 123.50 5.00 0.00", "1234", "5") +
                                 Status(120, 130, "-0.46 123.50 6.00 0.00", "1235", "6") + kEscNotice + kFinishPrompt);
    // The entry at SetUpTrace().size() is the count query of the first pass; channel 0 follows at
    // + 1 and channel 1 at + 2.
    EXPECT_EQ(result.trace.at(SetUpTrace().size() + 1), "AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [60]");
    EXPECT_EQ(result.trace.at(SetUpTrace().size() + 2), "AD_ReadData(0, 1, &, &, &60, 0, 0) = 0 [60]")
        << "the read count goes on from channel to channel";
}

TEST(Trambo, FailedAnalogReadSkipsTheRemainingChannelsOfThatPass) {
    // Use 6 of AD_ReadData is channel 1 in the second pass.
    const ProgramResult result = Trambo("fail AD_ReadData 6 -77\n", "@3 key:27", "\n\n");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + kPass1 +
                                 ErrorReport(-77, "Simulierter Fehler mit negativer Nummer") +
                                 Status(200, 200, "-0.46 123.50 5.00 0.00", "1235", "6") + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    Append(trace, {"AD_GetNumberOfValues(0, &) = 0 [100]", "AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [100]"});
    Append(trace, FailedCall("AD_ReadData(0, 1, &, &, &100, 0, 0)", 0, -77, "Simulierter Fehler mit negativer Nummer"));
    // The failure ends just the analog part. The counter, the TTL read and the pause follow as
    // usual, and the loop runs on until ESC at the third poll.
    Append(trace, {"CT_GetNumberOfValues(0, &) = 0 [100]", "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]",
                   "TTL_ReadData(0, &, &100, 0, 0) = 0 [100]", "Sleep(1)", "StopMeasure(0) = 0"});
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1) << "a reported failure is not a success";
}

TEST(Trambo, FailedCounterReadStillAddsTheReadCount) {
    // The total rises by the 100 values asked for although none arrived, and the shown count stays
    // at its starting 0. As with an analog read, the loop goes on but the exit status is 1.
    const ProgramResult result = Trambo("fail CT_ReadData 1 77\n", "@2 key:27", "\n\n");
    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + ErrorReport(77, "Simulierter Fehler") +
                                 Status(100, 100, "1.23 123.50 5.00 0.00", "0", "5") + kEscNotice + kFinishPrompt);
    EXPECT_EQ(result.exitStatus, 1);
}

// One failing call of the loop: the bare name for the "fail" setting, the call with its arguments
// for the trace, and the finished trace lines that come before it in the same pass.
struct LoopFailure {
    const char* function;
    const char* failingCall;  // the call as the trace shows it
    std::vector<std::string> callsOfThePassBefore;
};

// Covers the calls whose failure ends the loop. A failed AD_ReadData or CT_ReadData is reported
// too, but the loop carries on, so those have tests of their own.
class TramboLoopFailure : public testing::TestWithParam<LoopFailure> {};

TEST_P(TramboLoopFailure, EndsTheLoopThenStopsAndShowsTheFinishPrompt) {
    const LoopFailure& failure = GetParam();
    // The call fails in the second pass: the report stands behind the first status line.
    const ProgramResult result = Trambo(std::string("fail ") + failure.function + " 2 77\n", "", "\n\n");
    EXPECT_EQ(result.output,
              std::string(kBanner) + "\r\n" + kPass1 + ErrorReport(77, "Simulierter Fehler") + kFinishPrompt);
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    Append(trace, failure.callsOfThePassBefore);
    Append(trace, FailedCall(failure.failingCall, 0, 77, "Simulierter Fehler"));
    trace.push_back("StopMeasure(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The analog count query and its four reads, which is what precedes the counter's count query.
std::vector<std::string> AnalogPartOfAPass() {
    std::vector<std::string> pass = FullPass();
    return std::vector<std::string>(pass.begin(), pass.begin() + 5);
}

// The analog part plus the counter's query and read, which is what precedes the TTL read.
std::vector<std::string> BothKindsOfAPass() {
    std::vector<std::string> pass = FullPass();
    return std::vector<std::string>(pass.begin(), pass.begin() + 7);
}

INSTANTIATE_TEST_SUITE_P(
    CountQueriesAndTtlRead, TramboLoopFailure,
    testing::Values(LoopFailure{"AD_GetNumberOfValues", "AD_GetNumberOfValues(0, &)", {}},
                    LoopFailure{"CT_GetNumberOfValues", "CT_GetNumberOfValues(0, &)", AnalogPartOfAPass()},
                    LoopFailure{"TTL_ReadData", "TTL_ReadData(0, &, &100, 0, 0)", BothKindsOfAPass()}));

TEST(Trambo, FailedStopEndsWithoutTheFinishPrompt) {
    // With the stop failed, the error report stands where the finish prompt would otherwise follow
    // the ESC notice.
    const ProgramResult result = Trambo("fail StopMeasure 1 77\n", "@2 key:27", "\n\n");
    EXPECT_EQ(result.output,
              std::string(kBanner) + "\r\n" + kPass1 + kEscNotice + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = SetUpTrace();
    Append(trace, FullPass());
    Append(trace, FailedCall("StopMeasure(0)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

class TramboSetUpFailure : public testing::TestWithParam<std::size_t> {};

TEST_P(TramboSetUpFailure, EndsTheProgramAtOnceWithoutStopOrFinishPrompt) {
    const std::string& failingCall = kSetUpCalls[GetParam()];
    const std::string function = failingCall.substr(0, failingCall.find('('));
    // The "fail" setting counts uses of a function, not positions in the list, so the index has to
    // be converted. Index 3, the AD_AddChannelToList for channel 2, is use 3 of that function;
    // index 14, the last TTL line, is use 8.
    std::size_t use = 0;
    for (std::size_t index = 0; index <= GetParam(); ++index) {
        // rfind with position 0 tests whether the call starts with the text. The bracket belongs
        // to it, so that a longer name beginning the same way is not counted.
        if (kSetUpCalls[index].rfind(function + "(", 0) == 0) ++use;
    }
    const ProgramResult result = Trambo("fail " + function + " " + std::to_string(use) + " 77\n", "", "\n\n");

    EXPECT_EQ(result.output, std::string(kBanner) + "\r\n" + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = OpeningCalls();
    // SetUpTrace of this program has no limit, so the calls before the failing one are added here;
    // at index 0 there are none.
    for (std::size_t index = 0; index < GetParam(); ++index) trace.push_back(kSetUpCalls[index] + " = 0");
    Append(trace, FailedCall(failingCall, 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// Gives the indexes 0 to 18, one for each entry of kSetUpCalls.
INSTANTIATE_TEST_SUITE_P(EveryCall, TramboSetUpFailure, testing::Range<std::size_t>(0, 19));

TEST(Trambo, NegativeCardIdIsReportedAsItsOwnErrorNumber) {
    // No banner and no empty line come before the report, as the program ends before it reads a
    // serial number.
    const ProgramResult result = Trambo("card none\n");
    EXPECT_EQ(result.output, ErrorReport(-1, "Keine Karte gefunden."));
    EXPECT_EQ(result.trace,
              (std::vector<std::string>{"GetFirstDevice() = -1",
                                        "GetErrorDescription(-1, -1, &) = 0 [\"Keine Karte gefunden.\"]"}));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Trambo, BannerSaysIdZeroWhateverTheCardId) {
    const ProgramResult result = Trambo("card 7 QV2-7 Sieben\n", "@1 key:27");
    EXPECT_EQ(result.output,
              "Verwende Karte mit ID 0.\r\nSerial Number : QV2-7\r\n\r\n" + std::string(kEscNotice) + kFinishPrompt);
    // The opening takes entries 0 and 1, so this is the first set-up call, and it carries the real
    // id 7.
    EXPECT_EQ(result.trace.at(2), "ClearAllChannelLists(7) = 0");
}

TEST(Trambo, NullSerialNumberShowsAsEmpty) {
    // Error number 0 here makes the call return null. The program carries on with an empty serial
    // number and reports no error.
    const ProgramResult result = Trambo("fail GetSerialNumber 1 0\n", "@1 key:27");
    EXPECT_EQ(result.output,
              "Verwende Karte mit ID 0.\r\nSerial Number : \r\n\r\n" + std::string(kEscNotice) + kFinishPrompt);
    EXPECT_EQ(result.trace.at(1), "GetSerialNumber(0) = null");
}

struct LocaleCase {
    // Becomes the end of the test's name, so it must be unique in the list and made of letters and
    // digits.
    const char* name;
    std::map<std::string, std::string> environment;
    // True if the voltages are expected with a decimal comma.
    bool comma;
    // Wine takes the user's locale from LC_ALL, LC_MESSAGES or LANG, never
    // from LC_NUMERIC, so these cases mean nothing there.
    bool namesLcNumeric;
};

class TramboDecimalSeparator : public testing::TestWithParam<LocaleCase> {};

TEST_P(TramboDecimalSeparator, FollowsTheLocaleOfTheEnvironment) {
    const LocaleCase& locale = GetParam();
    // The skip comes before the program is started, so no result is judged under Wine.
    if (locale.namesLcNumeric && ProgramsRunUnderEmulator()) GTEST_SKIP() << "Wine does not read LC_NUMERIC";
    ProgramRun run;
    run.program = "trambo";
    run.settings = ScriptedCard(kValues);
    // One pass is enough, as it already shows four voltages.
    run.keys = "@2 key:27";
    run.input = "\n";
    run.environment = locale.environment;
    const std::string voltages = locale.comma ? "1,23 123,50 5,00 0,00" : "1.23 123.50 5.00 0.00";
    EXPECT_EQ(RunProgram(run).output,
              std::string(kBanner) + "\r\n" + Status(100, 100, voltages, "1234", "5") + kEscNotice + kFinishPrompt);
}

// The cases fix the order of precedence: LC_ALL goes before LC_NUMERIC, and LC_NUMERIC before
// LANG. Where two variables disagree the winner decides, so a German LANG with LC_NUMERIC at C
// still gives a point.
INSTANTIATE_TEST_SUITE_P(
    Locales, TramboDecimalSeparator,
    testing::Values(
        LocaleCase{"GermanLcAll", {{"LC_ALL", "de_DE.UTF-8"}}, true, false},
        LocaleCase{"GermanLang", {{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}}, true, false},
        LocaleCase{"GermanLcNumeric", {{"LC_ALL", ""}, {"LC_NUMERIC", "de_DE.UTF-8"}}, true, true},
        LocaleCase{"LcNumericBeforeLang", {{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}}, false, true},
        LocaleCase{"LcAllBeforeLcNumeric", {{"LC_ALL", "C"}, {"LC_NUMERIC", "de_DE.UTF-8"}}, false, true},
        LocaleCase{"GermanLcAllBeforeLcNumericAndLang",
                   {{"LC_ALL", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}, {"LANG", "C"}},
                   true,
                   true}),
    [](const testing::TestParamInfo<LocaleCase>& param) { return std::string(param.param.name); });

TEST(Trambo, UnreadableSettingsAreReportedThroughTheLibrary) {
    const ProgramResult result = Trambo("noise loud\n");
    EXPECT_EQ(result.output.rfind("Fehlernummer:  -2\r\nBeschreibung: Die Einstellungen der simulierten Karte sind "
                                  "fehlerhaft. ",
                                  0),
              0u);
    // The line number counts the whole settings text, including the ten lines of kValues, so a
    // line added there changes it.
    EXPECT_NE(result.output.find("Zeile 13: keine Zahl im erlaubten Bereich: \"loud\""), std::string::npos);
    EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
