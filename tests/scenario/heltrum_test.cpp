// heltrum as a whole process against the scripted card.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

// Has no line end. A failed lookup puts its report directly behind the prompt, while the line
// break that Opening() adds belongs to the successful path.
const char kPrompt[] = "Geben Sie die Seriennummer der gewuenschten Karte an: ";
const char kUnknownSerial[] = "Keine Karte mit dieser Seriennummer gefunden.";
// The n-th single reading of input 0 delivers the n-th value; the last stays.
const char kReadings[] = "analog 0 sequence 0 0.0001 0.00005 -2.5 2.5\n";

// The default is the name of the scripted card. Tests that select another card or make the name
// query deliver null pass the name they expect.
std::string Opening(const std::string& name = "QV2 Multi-IO 16/4 (simuliert)") {
    return std::string(kPrompt) + "\r\nName : " + name +
           "\r\n\r\nLese 2500 Werte. (Druecken Sie <ESC> zum Abbrechen.)\r\n\r\n";
}

// The ID 0 found by the serial number is the first argument of the name query and of each reading
// in the traces below.
const std::vector<std::string> kOpeningCalls = {"GetCardIDBySerial(\"QV2-104233\", &) = 0 [0]",
                                                "GetCardName(0) = \"QV2 Multi-IO 16/4 (simuliert)\""};

// Unlike the line of a fixed width, this one gets no blanks at its end, so a shorter value does
// not cover all of a longer one before it.
std::string Status(unsigned readings, const std::string& volts) {
    return "\r  " + std::to_string(readings) + "/2500     Spannung: " + volts + " Volt";
}

// The shown values and their trace texts for kReadings, reading by reading.
const std::vector<std::string> kShown = {"0", "0.0001", "5E-5", "-2.5", "2.5"};
// Runs parallel to kShown and to the sequence in kReadings, so the three must change together. The
// texts differ because program and trace format differently: the third value, 0.00005, is 5E-5 on
// the screen and 5e-05 in the trace.
const std::vector<std::string> kTraced = {"0", "1e-04", "5e-05", "-2.5", "2.5"};

std::string Statuses(unsigned count) {
    std::string statuses;
    for (unsigned reading = 1; reading <= count; ++reading) {
        // The index stops at the last entry, as the scripted sequence does: reading 2 takes index
        // 1, "0.0001", and reading 7 takes index 4 instead of 6, "2.5".
        statuses += Status(reading, kShown[std::min<std::size_t>(reading - 1, kShown.size() - 1)]);
    }
    return statuses;
}

std::vector<std::string> Readings(unsigned count) {
    std::vector<std::string> trace;
    for (unsigned reading = 1; reading <= count; ++reading) {
        trace.push_back("AD_ReadSingleVoltage(0, 0, 0, 0, 1, &) = 0 [" +
                        kTraced[std::min<std::size_t>(reading - 1, kTraced.size() - 1)] + "]");
        // Each successful reading is followed by its wait, the last one too.
        trace.push_back("Sleep(1)");
    }
    return trace;
}

// Sets no poll limit, as the loop ends by itself after 2500 readings. The caller's settings come
// last, behind the error text and the readings.
ProgramResult Heltrum(const std::string& input, const std::string& keys = "", const std::string& settings = "") {
    ProgramRun run;
    run.program = "heltrum";
    run.settings = ScriptedCard(std::string("describe 77 Simulierter Fehler\n") + kReadings + settings);
    run.keys = keys;
    run.input = input;
    return RunProgram(run);
}

TEST(Heltrum, CompleteRunTakes2500Readings) {
    // The input has two lines: the serial number and the Enter for the finish prompt.
    const ProgramResult result = Heltrum("QV2-104233\n\n");
    EXPECT_EQ(result.output, Opening() + Statuses(2500) + kFinishPrompt);
    std::vector<std::string> trace = kOpeningCalls;
    Append(trace, Readings(2500));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Heltrum, ShorterStatusLineLeavesTheTailOfTheLongerOneVisible) {
    const ProgramResult result = Heltrum("QV2-104233\n\n", "@4 key:27");
    const std::string beforeNotice = result.output.substr(0, result.output.find(kEscNotice));
    // Reading 2 showed "0.0001 Volt", reading 3 shows "5E-5 Volt", two characters less. The last
    // two characters of the older line, "lt", therefore remain behind the new one. The notice is
    // cut off first because it stands on the same line.
    EXPECT_EQ(VisibleLastLine(beforeNotice), "  3/2500     Spannung: 5E-5 Voltlt");
}

TEST(Heltrum, GermanSettingsWriteTheGeneralFormatWithAComma) {
    ProgramRun run;
    run.program = "heltrum";
    // Covers both notations: 0.000000125 becomes 1,25E-7 and 1e15 becomes 1E15, with a comma for
    // the point and neither a plus sign nor leading zeros in the exponent. The 0.0001 still
    // appears without an exponent.
    run.settings = ScriptedCard("analog 0 sequence 0 0.0001 0.00005 -2.5 0.000000125 1e15 2.5\n");
    run.keys = "@8 key:27";
    run.input = "QV2-104233\n\n";
    run.environment = {{"LC_ALL", "de_DE.UTF-8"}};
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.output, Opening() + Status(1, "0") + Status(2, "0,0001") + Status(3, "5E-5") + Status(4, "-2,5") +
                                 Status(5, "1,25E-7") + Status(6, "1E15") + Status(7, "2,5") + kEscNotice +
                                 kFinishPrompt);
}

struct EscCase {
    const char* what;
    const char* keys;
    // One less than the poll that finds ESC, because the key is polled before the reading of a
    // pass.
    unsigned readings;  // taken before ESC
};

class HeltrumEsc : public testing::TestWithParam<EscCase> {};

TEST_P(HeltrumEsc, EndsTheReadingsWithTheNoticeWhereTheCursorStands) {
    const ProgramResult result = Heltrum("QV2-104233\n\n", GetParam().keys);
    EXPECT_EQ(result.output, Opening() + Statuses(GetParam().readings) + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = kOpeningCalls;
    Append(trace, Readings(GetParam().readings));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

// In the last case the keys at polls 2 and 4 neither end the loop nor cost a reading: ESC at poll
// 6 still comes after five.
INSTANTIATE_TEST_SUITE_P(
    Keys, HeltrumEsc,
    testing::Values(EscCase{"before the first reading", "@1 key:27", 0}, EscCase{"during the loop", "@3 key:27", 2},
                    EscCase{"after a letter and an arrow key", "@2 key:97 @4 key:0 @6 key:27", 5}));

// The serial number and the finish are each a whole line: a letter typed at
// the finish prompt waits for its Enter like any other line.
TEST(Heltrum, ReadsTheSerialNumberAndTheFinishAsWholeLines) {
    // The log option puts the line reads into the trace. The first stands before the card lookup,
    // the second after the last wait, and the x is taken with its line.
    const ProgramResult result = Heltrum("QV2-104233\nx\n", "@3 key:27 log:reads");
    EXPECT_EQ(result.output, Opening() + Statuses(2) + kEscNotice + kFinishPrompt);
    std::vector<std::string> trace = {"ReadLine()"};
    Append(trace, kOpeningCalls);
    Append(trace, Readings(2));
    trace.push_back("ReadLine()");
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Heltrum, FailedReadingIsReportedOnTheStatusLineAndEnds) {
    const ProgramResult result = Heltrum("QV2-104233\n\n", "", "fail AD_ReadSingleVoltage 3 77\n");
    EXPECT_EQ(result.output, Opening() + Statuses(2) + ErrorReport(77, "Simulierter Fehler"))
        << "no line end before the report, no finish prompt";
    std::vector<std::string> trace = kOpeningCalls;
    Append(trace, Readings(2));
    // No Sleep follows the failed reading, and no third status line is written.
    Append(trace, FailedCall("AD_ReadSingleVoltage(0, 0, 0, 0, 1, &)", 0, 77, "Simulierter Fehler"));
    EXPECT_EQ(result.trace, trace);
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Heltrum, OpensTheCardOfTheSerialTypedAndUsesItsId) {
    // Any bytes but blanks make a serial number here, those of 128 and above too.
    const ProgramResult result =
        Heltrum("Gr\xe4t-9\r\n\n", "@2 key:27", "card 4 QV2-1 Erste\ncard 9 Gr\xe4t-9 Ger\xe4t neun\n");
    EXPECT_EQ(result.output, Opening("Ger\xe4t neun") + Statuses(1) + kEscNotice + kFinishPrompt);
    EXPECT_EQ(result.trace, (std::vector<std::string>{"GetCardIDBySerial(\"Gr\\xe4t-9\", &) = 0 [9]",
                                                      "GetCardName(9) = \"Ger\\xe4t neun\"",
                                                      "AD_ReadSingleVoltage(9, 0, 0, 0, 1, &) = 0 [0]", "Sleep(1)"}));
}

struct SerialLine {
    const char* what;
    std::string input;
    // Bytes of 128 and above appear in the trace as an escape of four characters, so this text can
    // differ from the input.
    std::string traced;  // the serial text as the trace quotes it
};

class HeltrumSerialLine : public testing::TestWithParam<SerialLine> {};

TEST_P(HeltrumSerialLine, ReachesTheLibraryAsTypedAndItsErrorIsReported) {
    const ProgramResult result = Heltrum(GetParam().input);
    EXPECT_EQ(result.output, kPrompt + ErrorReport(13, kUnknownSerial));
    // Ends the test here if the count is wrong, since the lines below index both entries.
    ASSERT_EQ(result.trace.size(), 2u);
    // Compares inside EXPECT_TRUE and prints 200 characters at most, because EXPECT_EQ would put
    // the megabyte of the longest case into the failure message.
    EXPECT_TRUE(result.trace[0] == "GetCardIDBySerial(\"" + GetParam().traced + "\", &) = 13")
        << result.trace[0].substr(0, 200);
    EXPECT_EQ(result.trace[1], "GetErrorDescription(0, 13, &) = 0 [\"" + std::string(kUnknownSerial) + "\"]")
        << "the card ID variable, still 0, goes to the report";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, "");
}

// End of input counts as an empty line, and a last line without a line end still counts in full.
// The what texts become test names here, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    BadInput, HeltrumSerialLine,
    testing::Values(SerialLine{"EmptyLine", "\n", ""}, SerialLine{"BlanksKept", "  QV2-104233 \n", "  QV2-104233 "},
                    SerialLine{"BareCrLf", "\r\n", ""},
                    SerialLine{"LineOfAMegabyte", std::string(1 << 20, '7') + "\n", std::string(1 << 20, '7')},
                    SerialLine{"BytesOf128AndAbove", "QV2-\x80\xe4\xff\n", "QV2-\\x80\\xe4\\xff"},
                    SerialLine{"EndOfInputAtThePrompt", "", ""},
                    SerialLine{"LastLineWithoutLineEnd", "QV2-10423", "QV2-10423"}),
    [](const testing::TestParamInfo<SerialLine>& param) { return std::string(param.param.what); });

TEST(Heltrum, FailureWithoutACardIdIsReportedWithTheVariablesValue) {
    const ProgramResult result = Heltrum("QV2-104233\n\n", "", "fail GetCardIDBySerial 1 -77\ndescribe -77 Kaputt\n");
    EXPECT_EQ(result.output, kPrompt + ErrorReport(-77, "Kaputt"));
    // The negative result is the error number only. The card ID variable keeps its 0, which is
    // what the query for the text receives.
    EXPECT_EQ(result.trace, (std::vector<std::string>{"GetCardIDBySerial(\"QV2-104233\", &) = -77",
                                                      "GetErrorDescription(0, -77, &) = 0 [\"Kaputt\"]"}));
}

TEST(Heltrum, NullNameShowsAsEmpty) {
    const ProgramResult result = Heltrum("QV2-104233\n\n", "@1 key:27", "fail GetCardName 1 0\n");
    EXPECT_EQ(result.output, Opening("") + kEscNotice + kFinishPrompt);
    // The null name is not treated as a failure: the program shows an empty name and goes on to
    // its loop, where ESC at the first poll ends it.
    EXPECT_EQ(result.trace.at(1), "GetCardName(0) = null");
}

}  // namespace
