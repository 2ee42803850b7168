// fennoc as a whole process against the scripted card.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

// Compared byte for byte with the program's output, spelling and spaces included. It has to stay
// above kOpening and kAfterChange, which are built from it in order of definition.
const std::string kChannelPrompt =
    " Waehlen Sie einen AD Kanal mit den Tasten 0-9 \r\n"
    " (<Ecs> zum beenden).\r\n";
const std::string kOpening = std::string(kBanner) + "\r\n\r\n" + kChannelPrompt;
// Shown once a channel has been taken. The order of the letters is also the order of the mode
// numbers in AD_SetIEPE: y is 0, x is 1, c is 2 and v is 3.
const std::string kModeMenu =
    " Waehlen Sie einen IEPE Modus:  <y>  DC, Massebezogen, IEPE off \r\n"
    "                                <x>  DC, Differenz,    IEPE off\r\n"
    "                                <c>  AC, Massebezogen, IEPE off\r\n"
    "                                <v>  DC, Massebezogen, IEPE on\r\n"
    "\r\n";
// What follows a successful change; the screen was cleared just before.
const std::string kAfterChange = "\r\n\r\n\r\n\r\n" + kChannelPrompt + "\r\n";

// The trace lines of one cleared screen, in the order they must occur. They matter only to tests
// that compare the full trace, since LibraryCalls leaves them out.
const std::vector<std::string> kClearScreen = {"FillConsoleOutputCharacterA(' ', 1920)",
                                               "SetConsoleCursorPosition(0, 0)"};

// Runs the program with a key script and optional extra card settings. Error 77 always has its
// description, so a test only needs to add the fail line. The default input answers a single wait
// for Enter, and a run that reports an error and then finishes needs two line ends.
ProgramResult Fennoc(const std::string& keys, const std::string& settings = "", const std::string& input = "\n") {
    ProgramRun run;
    run.program = "fennoc";
    run.settings = ScriptedCard("describe 77 Simulierter Fehler\n" + settings);
    // The limit stands in front so that a test can replace it with one of its own, as limit:5 does
    // further down.
    run.keys = "limit:200 " + keys;  // a test that forgets its ESC ends all the same
    run.input = input;
    return RunProgram(run);
}

TEST(Fennoc, EscAtTheChannelPromptResetsAndShowsTheFinishPrompt) {
    const ProgramResult result = Fennoc("@1 key:27");
    EXPECT_EQ(result.output, kOpening + kFinishPrompt);
    // Escape is there at the first poll, so the trace has no Sleep between the opening calls and
    // the reset.
    std::vector<std::string> trace = OpeningCalls();
    trace.push_back("AD_ResetIEPE(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Fennoc, DigitThenModeLetterSetsTheModeAndClearsTheScreen) {
    // Poll 1 takes the 7, poll 2 its release, poll 3 the v, poll 4 its
    // release, poll 5 the ESC.
    const ProgramResult result = Fennoc("@1 key:55 @3 key:118 @5 key:27");
    EXPECT_EQ(result.output, kOpening + kModeMenu + kAfterChange + kFinishPrompt);
    std::vector<std::string> trace = OpeningCalls();
    // Key 55 is the digit 7 and key 118 the letter v, hence channel 7 and mode 3.
    Append(trace, {"Sleep(100)", "Sleep(100)", "AD_SetIEPE(0, 7, 3, 1) = 0"});
    // The screen may be cleared only after the mode has been set, and the comparison of the full
    // trace holds the program to that order.
    Append(trace, kClearScreen);
    Append(trace, {"Sleep(100)", "AD_ResetIEPE(0) = 0"});
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

// Each of the eight letters gets a channel of its own, so one run covers them all and a mix-up
// shows in the call's arguments. Channel 5, for example, is paired with C and expects mode 5 / 2 =
// 2.
TEST(Fennoc, EveryModeLetterCountsInBothCases) {
    const char letters[] = {'y', 'Y', 'x', 'X', 'c', 'C', 'v', 'V'};
    std::string keys;
    std::string expectedOutput = kOpening;
    std::vector<std::string> expectedCalls = OpeningCalls();
    for (int channel = 0; channel < 8; ++channel) {
        // Each round takes four polls, two for pressing and releasing the digit and two for the
        // letter. Channel 5 gives "@21 key:53 @23 key:67". std::to_string turns the characters
        // into their decimal codes, which is the form the script uses.
        keys += "@" + std::to_string(4 * channel + 1) + " key:" + std::to_string('0' + channel) + " @" +
                std::to_string(4 * channel + 3) + " key:" + std::to_string(letters[channel]) + " ";
        expectedOutput += kModeMenu + kAfterChange;
        expectedCalls.push_back("AD_SetIEPE(0, " + std::to_string(channel) + ", " + std::to_string(channel / 2) +
                                ", 1) = 0");
    }
    // Poll 33 is the first one after eight rounds of four.
    const ProgramResult result = Fennoc(keys + "@33 key:27");
    EXPECT_EQ(result.output, expectedOutput + kFinishPrompt);
    expectedCalls.push_back("AD_ResetIEPE(0) = 0");
    // Sleeps and screen calls are filtered out here, so the test does not depend on how often the
    // program waits.
    EXPECT_EQ(LibraryCalls(result.trace), expectedCalls);
}

// One key script with the exact output and calls it may cause. A key that is ignored adds nothing
// to either.
struct IgnoredKeys {
    // Also becomes the test's name, so two entries must still differ after their spaces have been
    // replaced.
    const char* what;
    const char* keys;
    std::string output;                 // between the opening and the finish prompt
    std::vector<std::string> setCalls;  // the AD_SetIEPE calls made
};

class FennocIgnoresKeys : public testing::TestWithParam<IgnoredKeys> {};

// Each script ends with Escape, so the reset and the finish prompt are expected in all cases. With
// the keys 2, 5, x and Escape, the 5 leaves no mark and the call is AD_SetIEPE(0, 2, 1, 1).
TEST_P(FennocIgnoresKeys, AndGoesOnWaiting) {
    const ProgramResult result = Fennoc(GetParam().keys);
    EXPECT_EQ(result.output, kOpening + GetParam().output + kFinishPrompt);
    std::vector<std::string> calls = OpeningCalls();
    Append(calls, GetParam().setCalls);
    calls.push_back("AD_ResetIEPE(0) = 0");
    EXPECT_EQ(LibraryCalls(result.trace), calls);
    EXPECT_EQ(result.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, FennocIgnoresKeys,
    testing::Values(IgnoredKeys{"a mode letter at the channel prompt", "@1 key:99 @3 key:67 @5 key:27", "", {}},
                    IgnoredKeys{"ESC in the mode wait", "@1 key:51 @3 key:27", kModeMenu, {}},
                    IgnoredKeys{"a digit in the mode wait keeps the channel",
                                "@1 key:50 @3 key:53 @5 key:120 @7 key:27",
                                kModeMenu + kAfterChange,
                                {"AD_SetIEPE(0, 2, 1, 1) = 0"}},
                    IgnoredKeys{"a second digit while the first is held",
                                "@1 down:56 @2 down:57 @3 key:99 @5 key:27",
                                kModeMenu + kAfterChange,
                                {"AD_SetIEPE(0, 8, 2, 1) = 0"}},
                    // The edges of the table: the keys beside 0 and 9 at the channel
                    // prompt, 9 itself, the letters beside y, x, c and v, then V.
                    IgnoredKeys{"the keys around the table",
                                "@1 key:47 @3 key:58 @5 key:57 @7 key:98 @9 key:100 @11 key:117 @13 key:119 "
                                "@15 key:122 @17 key:64 @19 key:91 @21 key:86 @23 key:27",
                                kModeMenu + kAfterChange,
                                {"AD_SetIEPE(0, 9, 3, 1) = 0"}},
                    IgnoredKeys{"other keys in the mode wait",  // a letter, an arrow key, Z
                                "@1 key:49 @3 key:97 @5 key:0 @7 key:90 @9 key:89 @11 key:27",
                                kModeMenu + kAfterChange,
                                {"AD_SetIEPE(0, 1, 0, 1) = 0"}}),
    [](const testing::TestParamInfo<IgnoredKeys>& param) {
        std::string name = param.param.what;
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "ESC in
        // the mode wait" becomes ESC_in_the_mode_wait.
        for (char& character : name) {
            // std::isalnum is undefined for negative values, which a plain char can hold, hence
            // the cast.
            if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
        }
        return name;
    });

// The script has no Escape because the failure itself must end the run. The two line ends answer
// the report and the finish prompt. The screen is not cleared, and the exit status stays 1
// although the reset succeeds.
TEST(Fennoc, FailedSetIsReportedThenTheModesAreResetAndTheFinishPromptWaits) {
    const ProgramResult result = Fennoc("@1 key:51 @3 key:99", "fail AD_SetIEPE 1 77\n", "\n\n");
    EXPECT_EQ(result.output, kOpening + kModeMenu + ErrorReport(77, "Simulierter Fehler") + kFinishPrompt);
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, {"Sleep(100)", "Sleep(100)"});
    Append(trace, FailedCall("AD_SetIEPE(0, 3, 2, 1)", 0, 77, "Simulierter Fehler"));
    trace.push_back("AD_ResetIEPE(0) = 0");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The failing call is the last step here, so its report closes the output and one line end is
// enough.
TEST(Fennoc, FailedResetEndsWithoutTheFinishPrompt) {
    const ProgramResult result = Fennoc("@1 key:27", "fail AD_ResetIEPE 1 77\n");
    EXPECT_EQ(result.output, kOpening + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, FailedCall("AD_ResetIEPE(0)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The number -1 is passed on both as the card and as the error. Without a card the program must
// neither print its opening text nor call AD_ResetIEPE, which the two-line trace confirms.
TEST(Fennoc, NegativeCardIdEndsBeforeTheBanner) {
    const ProgramResult result = Fennoc("@1 key:27", "card none\n");
    EXPECT_EQ(result.output, ErrorReport(-1, "Keine Karte gefunden."));
    EXPECT_EQ(result.trace,
              (std::vector<std::string>{"GetFirstDevice() = -1",
                                        "GetErrorDescription(-1, -1, &) = 0 [\"Keine Karte gefunden.\"]"}));
    EXPECT_EQ(result.exitStatus, 1);
}

// The later limit replaces the 200 from Fennoc. Five polls without a key give five sleeps, and the
// run is cut off there, so neither the reset nor the finish prompt appears.
TEST(Fennoc, WithoutKeysItKeepsWaitingForAChannel) {
    const ProgramResult result = Fennoc("limit:5");
    EXPECT_EQ(result.output, kOpening);
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, std::vector<std::string>(5, "Sleep(100)"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 3) << "ended by the script's poll limit";
}

}  // namespace
