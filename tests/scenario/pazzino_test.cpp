// pazzino as a whole process against the scripted card.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

// The card's default serial number, the same one that OpeningCalls expects in the trace. A test
// with another serial number has to write the opening out itself.
const std::string kOpening =
    "\r\nSerial Number : QV2-104233\r\n\r\nSchreibe 100 Werte. (Druecken Sie <ESC> zum Abbrechen.)\r\n\r\n";

// pazzino's report has no prompt line; it waits for Enter all the same.
std::string ReportWithoutPrompt(int errorNumber, const std::string& description) {
    return "Fehlernummer:  " + std::to_string(errorNumber) + "\r\nBeschreibung: " + description + "\r\n";
}

// 2.5 at every odd count, -2.5 at every even one.
std::string Statuses(unsigned count, const std::string& separator = ".") {
    std::string statuses;
    for (unsigned value = 1; value <= count; ++value) {
        // Each status starts with a carriage return and has no line end, so successive ones
        // overwrite each other on screen but stand one after another in the captured output. Value
        // 3 gives "\r  3/100     Spannung: 2.5 Volt", value 4 the same with -2.5.
        statuses += "\r  " + std::to_string(value) + "/100     Spannung: " + (value % 2 == 1 ? "2" : "-2") + separator +
                    "5 Volt";
    }
    return statuses;
}

// A pass writes 2.5 and then -2.5, with a pause after each, so it accounts for two statuses:
// Passes(n) in the trace belongs to Statuses(2 * n) in the output.
std::vector<std::string> Passes(unsigned count) {
    std::vector<std::string> trace;
    for (unsigned pass = 0; pass < count; ++pass) {
        Append(trace, {"DA_WriteChannelVoltage(0, 0, 2.5) = 0", "Sleep(250)", "DA_WriteChannelVoltage(0, 0, -2.5) = 0",
                       "Sleep(250)"});
    }
    return trace;
}

ProgramResult Pazzino(const std::string& keys, const std::string& settings = "") {
    ProgramRun run;
    run.program = "pazzino";
    // Error 77 gets its description here, so a test only has to add the line that makes a call
    // fail with 77.
    run.settings = ScriptedCard("describe 77 Simulierter Fehler\n" + settings);
    run.keys = keys;
    // One line end for the one Enter the program waits for, be it at the finish prompt or behind a
    // report.
    run.input = "\n";
    return RunProgram(run);
}

TEST(Pazzino, CompleteRunWrites100ValuesIn50Passes) {
    const ProgramResult result = Pazzino("");
    EXPECT_EQ(result.output, kOpening + Statuses(100) + kFinishPrompt);
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Passes(50));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);

    // Cuts the output right before the fourth status, so the third one is the last to have been
    // drawn over the second. "-2.5 Volt" is one character longer than "2.5 Volt", hence the
    // doubled t.
    const std::string afterThirdValue = result.output.substr(0, result.output.find("\r  4/100"));
    EXPECT_EQ(VisibleLastLine(afterThirdValue), "  3/100     Spannung: 2.5 Voltt")
        << "the shorter line for 2.5 leaves the last character of the one for -2.5";
}

struct EscCase {
    const char* what;
    const char* keys;
    unsigned passes;  // written before ESC
};

class PazzinoEsc : public testing::TestWithParam<EscCase> {};

TEST_P(PazzinoEsc, TakesEffectBeforeTheNextPass) {
    const ProgramResult result = Pazzino(GetParam().keys);
    EXPECT_EQ(result.output, kOpening + Statuses(2 * GetParam().passes) + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Passes(GetParam().passes));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

// The keys are polled once before each pass, so an ESC at poll n leaves n - 1 passes: "@3 key:27"
// lets two of them write, and "@4" lets three.
INSTANTIATE_TEST_SUITE_P(Keys, PazzinoEsc,
                         testing::Values(EscCase{"before the first pass", "@1 key:27", 0},
                                         EscCase{"during the run", "@3 key:27", 2},
                                         EscCase{"after another key", "@2 key:97 @4 key:27", 3},
                                         // A mouse event discards what is pending, the ESC behind it too,
                                         // as KeyPressed does in every program.
                                         EscCase{"behind a mouse event", "@1 down:97 mouse key:27 @4 key:27", 3}));

// Built without the helper Pazzino, which sets no environment. ESC at the second poll leaves one
// pass, thus two statuses, with "2,5" and "-2,5".
TEST(Pazzino, GermanSettingsWriteACommaInTheVoltages) {
    ProgramRun run;
    run.program = "pazzino";
    run.settings = ScriptedCard("");
    run.keys = "@2 key:27";
    run.input = "\n";
    run.environment = {{"LC_ALL", "de_DE.UTF-8"}};
    EXPECT_EQ(RunProgram(run).output, kOpening + Statuses(2, ",") + kEscNotice + kFinishPrompt);
}

TEST(Pazzino, FailedSecondWriteOfAPairLeavesTheFirstStatusAndReportsWithoutPrompt) {
    // With two writes to a pass, use 4 is the -2.5 of the second pass. Three writes succeeded
    // before it, hence three statuses, one full pass and half of another in the trace. A value's
    // status appears only once its write has succeeded.
    const ProgramResult result = Pazzino("", "fail DA_WriteChannelVoltage 4 77\n");
    EXPECT_EQ(result.output, kOpening + Statuses(3) + ReportWithoutPrompt(77, "Simulierter Fehler"));
    std::vector<std::string> trace = OpeningCalls();
    Append(trace, Passes(1));
    Append(trace, {"DA_WriteChannelVoltage(0, 0, 2.5) = 0", "Sleep(250)"});
    Append(trace, FailedCall("DA_WriteChannelVoltage(0, 0, -2.5)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

// The negative ID itself serves as the error number. The program ends before it asks for a serial
// number, so not even the opening is written.
TEST(Pazzino, NegativeCardIdIsReportedWithoutPromptAndNothingIsWritten) {
    const ProgramResult result = Pazzino("", "card none\n");
    EXPECT_EQ(result.output, ReportWithoutPrompt(-1, "Keine Karte gefunden."));
    EXPECT_EQ(result.trace,
              (std::vector<std::string>{"GetFirstDevice() = -1",
                                        "GetErrorDescription(-1, -1, &) = 0 [\"Keine Karte gefunden.\"]"}));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Pazzino, NullSerialNumberShowsAsEmpty) {
    const ProgramResult result = Pazzino("@1 key:27", "fail GetSerialNumber 1 0\n");
    // Written out because kOpening contains the serial number. ESC at the first poll ends the run
    // before any status.
    EXPECT_EQ(result.output,
              "\r\nSerial Number : \r\n\r\nSchreibe 100 Werte. (Druecken Sie <ESC> zum Abbrechen.)\r\n\r\n" +
                  std::string(kEscNotice) + kFinishPrompt);
}

}  // namespace
