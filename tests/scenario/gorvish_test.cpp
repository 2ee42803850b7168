// gorvish as a whole process against the scripted card.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"
#include "test_shared_card.h"

namespace {

// Standard output is a pipe here: the a-umlaut goes out as the single byte
// 228 of the Windows Latin-1 code page.
const std::string kOpening = std::string(kBanner) +
                             "\r\n\r\n"
                             " Druecken sie die Tasten 0-9, \r\n"
                             " um den DIN-Pin mit dem entsprechenden Index umzuschalten.\r\n"
                             " Dies funktioniert nur, wenn die Karte das Umschalten der Richtung zul\xe4"
                             "sst.\r\n"
                             " (<Ecs> zum beenden).\r\n";

// The text starts with a carriage return and has no line end, so successive passes overwrite one
// another on one line. The callers pad "Low " with a blank to the width of "High"; without it the
// h of an earlier "High" would stay visible.
std::string Status(int pin, const char* stateWord) {
    return "\r Kanal: " + std::to_string(pin) + "  Zustand: " + stateWord;
}

// The trace of a pass that toggles the pin from the state read.
std::vector<std::string> Toggle(int pin, int stateRead, int stateWritten) {
    const std::string p = std::to_string(pin);
    // The wait comes first, then the read, then the write. Both states are parameters, so a test
    // spells out the expected inversion instead of computing it: Toggle(4, 2, 0) expects a read
    // that delivers 2 and a write of 0.
    return {"Sleep(100)", "TTL_ReadBit(0, " + p + ", &) = 0 [" + std::to_string(stateRead) + "]",
            "TTL_WriteBit(0, " + p + ", " + std::to_string(stateWritten) + ") = 0"};
}

// Runs the program once and returns its output, call trace and exit status. The caller's settings
// follow the line that gives error 77 its text, so a test can make a call fail with 77 and expect
// that text in the report.
ProgramResult Gorvish(const std::string& keys, const std::string& settings = "",
                      const std::map<std::string, std::string>& environment = {}) {
    ProgramRun run;
    run.program = "gorvish";
    run.settings = ScriptedCard("describe 77 Simulierter Fehler\n" + settings);
    run.keys = "limit:200 " + keys;  // a test that forgets its ESC ends all the same
    run.input = "\n";
    run.environment = environment;
    return RunProgram(run);
}

TEST(Gorvish, EscBeforeAnyDigitEndsRightAfterTheInstructions) {
    const ProgramResult result = Gorvish("@1 key:27");
    EXPECT_EQ(result.output, kOpening);
    // No Sleep follows the opening calls, so the key is polled before the wait of a pass. The poll
    // at which ESC comes therefore makes no pass of its own.
    EXPECT_EQ(result.trace, OpeningCalls());
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Gorvish, LatinOneByteStaysOneByteWhenOutputIsNoTerminal) {
    // Even where the locale uses UTF-8: only a terminal gets converted text.
    const ProgramResult result = Gorvish("@1 key:27", "", {{"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(result.output, kOpening);
    // Names the raw byte a second time, independent of kOpening. UTF-8 would put the two bytes c3
    // a4 in its place.
    EXPECT_NE(result.output.find("zul\xe4sst"), std::string::npos);
}

TEST(Gorvish, TogglesThePinOfTheLastDigitOnEveryPass) {
    // Poll 1 takes the 3; the polls after it find its release and nothing,
    // which leaves the 3 in effect until ESC at poll 5.
    const ProgramResult result = Gorvish("@1 key:51 @5 key:27");
    EXPECT_EQ(result.output, kOpening + Status(3, "High") + Status(3, "Low ") + Status(3, "High") + Status(3, "Low "))
        << "no line end, no ESC notice, no finish prompt";
    // ESC at poll 5 leaves polls 1 to 4, one pass each. Each read delivers what the pass before
    // wrote, so the states run 0, 1, 0, 1.
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Toggle(3, 0, 1));
    Append(trace, Toggle(3, 1, 0));
    Append(trace, Toggle(3, 0, 1));
    Append(trace, Toggle(3, 1, 0));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Gorvish, AnotherDigitMovesTheToggling) {
    // Polls 1 and 2 work on pin 3, polls 3 and 4 on pin 5. Pin 5 begins with its own state 0, so
    // its first pass writes High whatever happened to pin 3.
    const ProgramResult result = Gorvish("@1 key:51 @3 key:53 @5 key:27");
    EXPECT_EQ(result.output, kOpening + Status(3, "High") + Status(3, "Low ") + Status(5, "High") + Status(5, "Low "));
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Toggle(3, 0, 1));
    Append(trace, Toggle(3, 1, 0));
    Append(trace, Toggle(5, 0, 1));
    Append(trace, Toggle(5, 1, 0));
    EXPECT_EQ(result.trace, trace);
}

TEST(Gorvish, AnyOtherKeyStopsTheToggling) {
    const ProgramResult result = Gorvish("@1 key:51 @3 key:32 @6 key:27");
    EXPECT_EQ(result.output, kOpening + Status(3, "High") + Status(3, "Low "));
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Toggle(3, 0, 1));
    Append(trace, Toggle(3, 1, 0));
    // The blank at poll 3 clears the pin but does not end the loop: polls 3, 4 and 5 still wait,
    // without a read, a write or a status line, until ESC at poll 6.
    Append(trace, {"Sleep(100)", "Sleep(100)", "Sleep(100)"});
    EXPECT_EQ(result.trace, trace);
}

TEST(Gorvish, ZeroAndNineArePinKeysTheKeysBesideThemStop) {
    // '/' and ':' enclose the digits.
    const ProgramResult result = Gorvish("@1 key:48 @3 key:57 @5 key:47 @7 key:51 @9 key:58 @11 key:27");
    EXPECT_EQ(result.output, kOpening + Status(0, "High") + Status(0, "Low ") + Status(9, "High") + Status(9, "Low ") +
                                 Status(3, "High") + Status(3, "Low "));
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Toggle(0, 0, 1));
    Append(trace, Toggle(0, 1, 0));
    Append(trace, Toggle(9, 0, 1));
    Append(trace, Toggle(9, 1, 0));
    Append(trace, {"Sleep(100)", "Sleep(100)"});
    Append(trace, Toggle(3, 0, 1));
    Append(trace, Toggle(3, 1, 0));
    Append(trace, {"Sleep(100)", "Sleep(100)"});
    EXPECT_EQ(result.trace, trace);
}

TEST(Gorvish, AnyNonZeroStateReadCountsAsHigh) {
    // The first read delivers 2, the second 0. The program has to test for zero rather than
    // calculate 1 minus the state, which would write -1 for the 2.
    const ProgramResult result = Gorvish("@1 key:52 @3 key:27", "pin 4 sequence 2 0\n");
    EXPECT_EQ(result.output, kOpening + Status(4, "Low ") + Status(4, "High"));
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Toggle(4, 2, 0));
    Append(trace, Toggle(4, 0, 1));
    EXPECT_EQ(result.trace, trace);
}

TEST(Gorvish, FailedReadIsReportedBehindTheStatusLineAndEnds) {
    // The second use of TTL_ReadBit fails with error 77, so the first pass completes and the
    // second gets no further than its read. The script holds no ESC: the program must end by
    // itself with status 1.
    const ProgramResult result = Gorvish("@1 key:51", "fail TTL_ReadBit 2 77\n");
    EXPECT_EQ(result.output, kOpening + Status(3, "High") + ErrorReport(77, "Simulierter Fehler"));
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Toggle(3, 0, 1));
    trace.push_back("Sleep(100)");
    Append(trace, FailedCall("TTL_ReadBit(0, 3, &)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace) << "nothing written to the pin on that pass";
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Gorvish, PinWhoseDirectionIsFixedFailsItsWrite) {
    const ProgramResult result = Gorvish("@1 key:54", "pin 6 fixed\n");
    // No status line appears before the report, although the read succeeded. The line is written
    // only after the write has worked, so it never shows a state the pin did not take.
    EXPECT_EQ(result.output, kOpening + ErrorReport(16, "Die Richtung dieses Pins kann nicht umgeschaltet werden."));
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, {"Sleep(100)", "TTL_ReadBit(0, 6, &) = 0 [0]"});
    Append(trace,
           FailedCall("TTL_WriteBit(0, 6, 1)", 0, 16, "Die Richtung dieses Pins kann nicht umgeschaltet werden."));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Gorvish, NegativeCardIdEndsBeforeTheBanner) {
    const ProgramResult result = Gorvish("@1 key:27", "card none\n");
    EXPECT_EQ(result.output, ErrorReport(-1, "Keine Karte gefunden."));
    // The -1 delivered in place of a card ID serves twice in the query for the text, as card ID
    // and as error number.
    EXPECT_EQ(result.trace,
              (std::vector<std::string>{"GetFirstDevice() = -1",
                                        "GetErrorDescription(-1, -1, &) = 0 [\"Keine Karte gefunden.\"]"}));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Gorvish, WithoutADigitNoPinIsTouched) {
    // Key 97 is a letter, so no pin gets selected. The limit of 6 comes after the 200 that the
    // helper puts in front and takes its place, which gives six waits and no more.
    const ProgramResult result = Gorvish("@2 key:97 limit:6");
    EXPECT_EQ(result.output, kOpening);
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, std::vector<std::string>(6, "Sleep(100)"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 3) << "ended by the script's poll limit";
}

}  // namespace

namespace {

// Skips ScriptedCard because the pin states have to outlast a single process. The caller owns the
// card and must keep it alive over all the runs that are meant to see the same states.
ProgramResult GorvishOnSharedCard(const TestSharedCard& card, const std::string& keys) {
    ProgramRun run;
    run.program = "gorvish";
    run.settings = card.SettingsLine() + "\n";  // the realistic card, shared: no scenario
    run.keys = "limit:200 " + keys;
    run.input = "\n";
    return RunProgram(run);
}

TEST(Gorvish, APinKeepsTheStateWrittenOnASharedCardFromOneRunToTheNext) {
    // One card object serves both runs; a card for each run would lose the state in between.
    const TestSharedCard card;
    // Three passes: the first run leaves pin 3 high.
    const ProgramResult first = GorvishOnSharedCard(card, "@1 key:51 @4 key:27");
    // An odd number of passes matters here. After three toggles the pin stays high, while two or
    // four would leave it low and the second run would look just like the first.
    EXPECT_EQ(first.output, kOpening + Status(3, "High") + Status(3, "Low ") + Status(3, "High"));
    EXPECT_EQ(first.exitStatus, 0);
    const ProgramResult second = GorvishOnSharedCard(card, "@1 key:51 @4 key:27");
    EXPECT_EQ(second.output, kOpening + Status(3, "Low ") + Status(3, "High") + Status(3, "Low "))
        << "the pin read high, as the first run left it";
    std::vector<std::string> trace = OpeningCalls();
    // The first read of the second run delivers 1 with no write before it in that process, so the
    // state can only come from the first run.
    Append(trace, Toggle(3, 1, 0));
    Append(trace, Toggle(3, 0, 1));
    Append(trace, Toggle(3, 1, 0));
    EXPECT_EQ(second.trace, trace);
    EXPECT_EQ(second.exitStatus, 0);
}

}  // namespace
