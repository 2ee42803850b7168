// Every library call a program tests for failure, made to fail at its first
// use and at a later one, with a negative and a positive error number: the
// report follows at once, then what the program does after that kind of
// failure, the waits for Enter, and exit status 1. The same table runs with
// a library that writes no description, one that writes 179 bytes without a
// NUL, and one whose text functions return null pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "program_runner.h"
#include "scenario_support.h"

namespace {

// What follows the report of a failure.
enum class Then {
    // The expected end of the output is then the report itself, since the finish prompt must not
    // follow it.
    EndsTheProgram,     // nothing more: no further call, no finish prompt
    EndsTheLoop,        // StopMeasure, then the finish prompt
    GoesOn,             // the loop goes on; later the stop and the finish prompt
    // Checked in the same branch as EndsTheLoop, and just as strictly. The one difference is the
    // call expected between the report and the last wait.
    ResetsAndFinishes,  // fennoc: AD_ResetIEPE, then the finish prompt
};

// One call that can fail, and how the run must continue afterwards.
// EveryTestedCallFailsAsTheProgramPromises turns each entry into one run per use and error number,
// so a single entry can stand for up to six runs here.
struct FailurePoint {
    // Compared with the start of the trace lines and also written into the fail line of the card's
    // script, so the spelling has to be the traced one.
    const char* function;
    // Counted from 1 over the calls to this function in one run. The program's settings and keys
    // must carry the run as far as the highest number, otherwise the failure never happens and
    // CheckFailure reports that.
    std::vector<unsigned> uses;  // the first use, and a later one where there is one
    Then then;
    bool positiveCodeFails = true;  // GetFirstDevice: a positive number is a card ID
};

// How to drive one program through a complete run, and what must happen when one of its calls
// fails. The settings, keys and input are shared by all points of the program, so a change made
// for one point affects the runs of the others.
struct ProgramFaults {
    // Serves as the executable to run, as the key that the build's list is compared with, and as
    // the first half of the test name. It may therefore hold only letters, digits and underscores.
    const char* program;
    // Script text placed in front of the variant's lines. Where it is not empty it must end with a
    // newline, or the next line would be joined to its last one.
    const char* settings;  // a scripted card that lets a run reach every call
    const char* keys;      // and the keys that drive it through and end it
    // Has to hold enough line ends for the waits of a failing run. The entry for heltrum puts a
    // line of text in front of them.
    const char* input;
    // Decides only whether the report's text includes the request for Enter. The wait itself is
    // expected either way, as the ReadLine() line of the trace.
    bool reportAsksForEnter;
    std::vector<FailurePoint> points;
};

// The table is a local static, built at the first call, so it is complete for whoever asks first,
// be it the suite's parameter range or a test. The position of an entry is the first test
// parameter.
const std::vector<ProgramFaults>& Programs() {
    static const std::vector<ProgramFaults> programs = {
        {"trambo",
         "ready AD 100\nready CT 100\n",
         "@8 key:27",
         "\n\n\n",
         true,
         {
             {"GetFirstDevice", {1}, Then::EndsTheProgram, false},
             {"ClearAllChannelLists", {1}, Then::EndsTheProgram},
             {"AD_AddChannelToList", {1, 4}, Then::EndsTheProgram},
             {"CT_AddChannelToList", {1}, Then::EndsTheProgram},
             {"CT_FrequencyCounter", {1}, Then::EndsTheProgram},
             {"TTL_AddChannelToList", {1, 8}, Then::EndsTheProgram},
             {"AD_SetFrequency", {1}, Then::EndsTheProgram},
             {"CT_SetFrequency", {1}, Then::EndsTheProgram},
             {"ConfigMeasure", {1}, Then::EndsTheProgram},
             {"StartMeasure", {1}, Then::EndsTheProgram},
             {"AD_GetNumberOfValues", {1, 3}, Then::EndsTheLoop},
             {"AD_ReadData", {1, 6}, Then::GoesOn},
             {"CT_GetNumberOfValues", {1, 3}, Then::EndsTheLoop},
             {"CT_ReadData", {1, 2}, Then::GoesOn},
             {"TTL_ReadData", {1, 3}, Then::EndsTheLoop},
             {"StopMeasure", {1}, Then::EndsTheProgram},
         }},
        {"quenzil",
         "ready AD 100\nready CT 100\n",
         "@8 key:27",
         "\n\n\n",
         true,
         {
             {"GetFirstDevice", {1}, Then::EndsTheProgram, false},
             {"ClearAllChannelLists", {1}, Then::EndsTheProgram},
             {"AD_AddChannelToList", {1, 2}, Then::EndsTheProgram},
             {"CT_AddChannelToList", {1}, Then::EndsTheProgram},
             {"CT_FrequencyCounter", {1}, Then::EndsTheProgram},
             {"AD_SetFrequency", {1}, Then::EndsTheProgram},
             {"CT_SetFrequency", {1}, Then::EndsTheProgram},
             {"ConfigMeasure", {1}, Then::EndsTheProgram},
             {"StartMeasure", {1}, Then::EndsTheProgram},
             {"AD_GetNumberOfValues", {1, 3}, Then::EndsTheLoop},
             {"AD_ReadData", {1, 4}, Then::GoesOn},
             {"CT_GetNumberOfValues", {1, 3}, Then::EndsTheLoop},
             {"CT_ReadData", {1, 2}, Then::GoesOn},
             {"StopMeasure", {1}, Then::EndsTheProgram},
         }},
        {"morvade",
         "ready AD 100\n",
         "@8 key:27",
         "\n\n\n",
         true,
         {
             {"GetFirstDevice", {1}, Then::EndsTheProgram, false},
             {"ClearAllChannelLists", {1}, Then::EndsTheProgram},
             {"AD_AddChannelToList", {1, 2}, Then::EndsTheProgram},
             {"TTL_AddChannelToList", {1, 8}, Then::EndsTheProgram},
             {"AD_SetFrequency", {1}, Then::EndsTheProgram},
             {"ConfigMeasure", {1}, Then::EndsTheProgram},
             {"StartMeasure", {1}, Then::EndsTheProgram},
             {"AD_GetNumberOfValues", {1, 3}, Then::EndsTheLoop},
             {"AD_ReadData", {1, 4}, Then::GoesOn},
             {"TTL_ReadData", {1, 3}, Then::EndsTheLoop},
             {"StopMeasure", {1}, Then::EndsTheProgram},
         }},
        {"bradask",
         "ready AD 2000\n",
         "@8 key:27",
         "\n\n\n",
         true,
         {
             {"GetFirstDevice", {1}, Then::EndsTheProgram, false},
             {"AD_AddChannelToList", {1, 4}, Then::EndsTheProgram},
             {"AD_SetFrequency", {1}, Then::EndsTheProgram},
             {"ConfigCard", {1}, Then::EndsTheProgram},
             {"ConfigMeasure", {1}, Then::EndsTheProgram},
             {"StartMeasure", {1}, Then::EndsTheProgram},
             {"AD_GetNumberOfValues", {1, 3}, Then::EndsTheLoop},
             {"AD_ReadData", {1, 6}, Then::GoesOn},
             {"StopMeasure", {1}, Then::EndsTheProgram},
         }},
        // bradask built with its streaming switch on: one read for all inputs.
        {"bradask_streaming",
         "ready AD 8000\n",
         "@8 key:27",
         "\n\n\n",
         true,
         {
             {"SetStreamingMode", {1}, Then::EndsTheProgram},
             {"AD_ReadData", {1, 3}, Then::EndsTheLoop},
         }},
        {"spelrin",
         "ready AD 200\n",
         "@8 key:27",
         "\n\n\n",
         true,
         {
             {"GetFirstDevice", {1}, Then::EndsTheProgram, false},
             {"GetSoftwareExtension", {1}, Then::EndsTheProgram},
             {"ClearAllChannelLists", {1}, Then::EndsTheProgram},
             {"AD_AddChannelToList", {1}, Then::EndsTheProgram},
             {"AD_SetFrequency", {1}, Then::EndsTheProgram},
             {"Realtime_AddFFTEntry", {1}, Then::EndsTheProgram},
             {"ConfigMeasure", {1}, Then::EndsTheProgram},
             {"StartMeasure", {1}, Then::EndsTheProgram},
             {"AD_GetNumberOfValues", {1, 3}, Then::EndsTheLoop},
             {"AD_ReadData", {1, 3}, Then::EndsTheLoop},
             {"Realtime_FFT_ReadData", {1, 3}, Then::EndsTheLoop},
             {"StopMeasure", {1}, Then::EndsTheProgram},
         }},
        // A digit, a mode letter, another digit, another letter, then ESC.
        {"fennoc",
         "",
         "@1 key:55 @3 key:118 @6 key:51 @8 key:121 @11 key:27",
         "\n\n\n",
         true,
         {
             {"GetFirstDevice", {1}, Then::EndsTheProgram, false},
             {"AD_SetIEPE", {1, 2}, Then::ResetsAndFinishes},
             {"AD_ResetIEPE", {1}, Then::EndsTheProgram},
         }},
        // A digit that keeps pin 3 toggling, then ESC.
        {"gorvish",
         "",
         "@1 key:51 @6 key:27",
         "\n\n",
         true,
         {
             {"GetFirstDevice", {1}, Then::EndsTheProgram, false},
             {"TTL_ReadBit", {1, 3}, Then::EndsTheProgram},
             {"TTL_WriteBit", {1, 3}, Then::EndsTheProgram},
         }},
        {"heltrum",
         "",
         "",
         "QV2-104233\n\n\n",
         true,
         {
             {"GetCardIDBySerial", {1}, Then::EndsTheProgram},
             {"AD_ReadSingleVoltage", {1, 100}, Then::EndsTheProgram},
         }},
        {"pazzino",
         "",
         "",
         "\n\n\n",
         false,
         {
             {"GetFirstDevice", {1}, Then::EndsTheProgram, false},
             {"DA_WriteChannelVoltage", {1, 2, 37}, Then::EndsTheProgram},
         }},
    };
    return programs;
}

// What the simulated library does with the texts it owes the program. WrittenDescription and
// ShownDescription derive the expected texts from this value, while the matching script lines
// stand in kVariants. The two have to agree.
enum class Library { Describes, WritesNoDescription, WritesNoNul, ReturnsNullTexts };

// One behaviour of the library, with the script lines that bring it about and the name it has in
// test names and messages.
struct Variant {
    Library library;
    const char* name;
    // Inserted between the program's settings and the describe lines, so each line needs its
    // newline. An empty text leaves the simulated library as it is.
    const char* settings;
};

// The position in this array is the second test parameter. The suite takes its range from the
// array's size, so a new row runs against every program without further changes.
const Variant kVariants[] = {
    {Library::Describes, "Describes", ""},
    {Library::WritesNoDescription, "WritesNoDescription", "descriptions none\n"},
    {Library::WritesNoNul, "WritesNoNul", "descriptions unterminated\n"},
    {Library::ReturnsNullTexts, "ReturnsNullTexts", "fail GetSerialNumber 1+ 0\nfail GetCardName 1+ 0\n"},
};

// Used on both sides of the test: CheckFailure writes these texts into the script and later
// expects them back. Only the sign counts, so -77 gives the longer text and 77 the shorter one,
// which shows that the description belongs to the number that failed.
std::string Describe(int code) { return code < 0 ? "Simulierter Fehler mit negativer Nummer" : "Simulierter Fehler"; }

// What GetErrorDescription wrote, as the trace shows it, and what the report shows.
std::string WrittenDescription(Library library, int code) {
    // The trace then ends in [""], as the call still returns 0 but leaves an empty text.
    if (library == Library::WritesNoDescription) return "";
    // The trace shows all 179 bytes, although the program must show none of them.
    if (library == Library::WritesNoNul) return std::string(179, 'X');
    return Describe(code);
}
// Differs from WrittenDescription for WritesNoNul alone: the trace holds 179 X, but the report has
// nothing after "Beschreibung: ". A library with null texts still describes its errors, so it is
// treated like Describes.
std::string ShownDescription(Library library, int code) {
    return library == Library::WritesNoDescription || library == Library::WritesNoNul ? "" : Describe(code);
}

int CountOf(const std::vector<std::string>& trace, const std::string& line) {
    return static_cast<int>(std::count(trace.begin(), trace.end(), line));
}

// Runs the program once with a single scripted failure and checks the trace from the failed call
// to its end, then the output. The function returns void because the ASSERT macros leave it with a
// plain return. They end this case only, and the caller's loops go on with the next one.
void CheckFailure(const ProgramFaults& program, const FailurePoint& point, unsigned use, int code,
                  const Variant& variant) {
    // One test covers many runs, so every message needs the program, function, use, number and
    // library to be traceable to its run.
    SCOPED_TRACE(std::string(program.program) + ": " + point.function + " fails at use " + std::to_string(use) +
                 " with " + std::to_string(code) + ", library " + variant.name);
    ProgramRun run;
    run.program = program.program;
    // The describe texts carry no line end of their own, so the newlines are added here. For the
    // sixth AD_ReadData of trambo and -77 the last line reads "fail AD_ReadData 6 -77".
    run.settings = ScriptedCard(std::string(program.settings) + variant.settings + "describe 77 " + Describe(77) +
                                "\ndescribe -77 " + Describe(-77) + "\nfail " + point.function + " " +
                                std::to_string(use) + " " + std::to_string(code) + "\n");
    // The checks below need the waits for Enter as the trace lines ReadLine() and ReadCharacter().
    // The space separates the word from the last key and does no harm when the program has no
    // keys.
    run.keys = std::string(program.keys) + " log:reads";
    run.input = program.input;
    const ProgramResult result = RunProgram(run);
    // Checked first, since the trace of a run that crashed or never failed would only give
    // misleading follow-up messages.
    ASSERT_EQ(result.exitStatus, 1) << "ended by a signal or not seen as a failure\n" << result.errors;

    // The failed call, at once its report, at once its wait for Enter.
    const std::vector<std::string>& trace = result.trace;
    const auto failed = std::find_if(trace.begin(), trace.end(), [&](const std::string& line) {
        // The parenthesis keeps a longer function name with the same beginning from matching. The
        // ending must be " = " and the number: for -77 that is 3 + 3 = 6 characters. The size test
        // comes before the comparison because the unsigned subtraction would wrap around on a
        // shorter line.
        return line.rfind(std::string(point.function) + "(", 0) == 0 && line.size() > std::to_string(code).size() + 3 &&
               line.compare(line.size() - std::to_string(code).size() - 3, std::string::npos,
                            " = " + std::to_string(code)) == 0;
    });
    // Everything below counts from this position, so the case cannot go on without it.
    ASSERT_NE(failed, trace.end()) << "the failure did not happen; output:\n"
                                   << result.output << "\nerrors:\n"
                                   << result.errors << "\ntrace lines: " << trace.size();
    // GetFirstDevice returns the card ID and the error in one number, so its failure is described
    // with that number in both places, as in GetErrorDescription(-77, -77, &). The other calls are
    // described for card 0.
    const int cardId = std::string(point.function) == "GetFirstDevice" ? code : 0;
    const std::size_t at = static_cast<std::size_t>(failed - trace.begin());
    // Keeps the two accesses below, and the start of the remaining trace, within the vector.
    ASSERT_GT(trace.size(), at + 2);
    EXPECT_EQ(trace[at + 1], "GetErrorDescription(" + std::to_string(cardId) + ", " + std::to_string(code) +
                                 ", &) = 0 [\"" + WrittenDescription(variant.library, code) + "\"]");
    EXPECT_EQ(trace[at + 2], "ReadLine()");

    std::string report = "Fehlernummer:  " + std::to_string(code) +
                         "\r\nBeschreibung: " + ShownDescription(variant.library, code) + "\r\n";
    if (program.reportAsksForEnter) report += "(Bitte <Enter> druecken...)\r\n";
    const std::string finish = "\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n";
    // Skips the failed call, its GetErrorDescription and the ReadLine() of the report. What is
    // left is the program's reaction to the failure.
    const std::vector<std::string> rest(trace.begin() + static_cast<long>(at) + 3, trace.end());

    switch (point.then) {
        case Then::EndsTheProgram:
            EXPECT_TRUE(rest.empty()) << "no further call: " << (rest.empty() ? "" : rest.front());
            EXPECT_GE(result.output.size(), report.size());
            // The report must be the very end of the output. The minimum keeps the start position
            // from wrapping below zero when the output is shorter than the report, because
            // EXPECT_GE does not stop the test.
            EXPECT_EQ(result.output.substr(result.output.size() - std::min(result.output.size(), report.size())),
                      report);
            break;
        case Then::EndsTheLoop:
        case Then::ResetsAndFinishes:
            // The whole remainder is compared, so a further read or a second stop call fails here
            // as well.
            EXPECT_EQ(rest, (std::vector<std::string>{
                                point.then == Then::EndsTheLoop ? "StopMeasure(0) = 0" : "AD_ResetIEPE(0) = 0",
                                "ReadCharacter()"}));
            // Searching for both texts joined together shows that the program prints nothing
            // between the report and the finish prompt.
            EXPECT_NE(result.output.find(report + finish), std::string::npos);
            EXPECT_EQ(result.output.substr(result.output.size() - std::min(result.output.size(), finish.size())),
                      finish);
            break;
        case Then::GoesOn:
            // The next check reads the first element, so an empty remainder has to stop the case
            // here.
            ASSERT_FALSE(rest.empty());
            EXPECT_NE(rest.front(), "StopMeasure(0) = 0") << "the pass goes on with its next step";
            EXPECT_GE(rest.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(rest.end() - 2, rest.end()),
                      (std::vector<std::string>{"StopMeasure(0) = 0", "ReadCharacter()"}));
            // The loop may print more values after the report, so its place in the output is left
            // open. Only the finish prompt is tied to the end.
            EXPECT_NE(result.output.find(report), std::string::npos);
            EXPECT_EQ(result.output.substr(result.output.size() - std::min(result.output.size(), finish.size())),
                      finish);
            break;
    }
    // Counted after the report's own wait, which lies before this part of the trace.
    EXPECT_EQ(CountOf(rest, "ReadLine()"), 0) << "one wait for Enter for the one report";

    // Not every program prints the serial number, and some fail before they get to it. The check
    // therefore applies only where the label appears.
    if (variant.library == Library::ReturnsNullTexts && result.output.find("Serial Number : ") != std::string::npos) {
        EXPECT_NE(result.output.find("Serial Number : \r\n"), std::string::npos) << "a null text shows as empty";
    }
}

// The parameter is a pair of indexes, first into Programs() and then into kVariants.
class FaultInjection : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(FaultInjection, EveryTestedCallFailsAsTheProgramPromises) {
    const ProgramFaults& program = Programs()[std::get<0>(GetParam())];
    const Variant& variant = kVariants[std::get<1>(GetParam())];
    for (const FailurePoint& point : program.points) {
        for (const unsigned use : point.uses) {
            CheckFailure(program, point, use, -77, variant);
            // GetFirstDevice is left out here, as 77 would be a valid card. For gorvish this makes
            // five runs with -77 and four with 77, nine for each library.
            if (point.positiveCodeFails) CheckFailure(program, point, use, 77, variant);
        }
    }
}

// A program added to the build's list (QUARN_PROGRAMS) needs its failure
// points here before the tests pass.
TEST(FaultInjectionTable, HoldsEveryProgramOfTheBuild) {
    // Expects the names separated by commas, without spaces. The comparison goes one way: a listed
    // program without an entry fails, while an entry that the list lacks goes unnoticed.
    std::istringstream list(QUARN_PROGRAMS);
    std::vector<std::string> listed;
    for (std::string name; std::getline(list, name, ',');) listed.push_back(name);
    ASSERT_FALSE(listed.empty());
    for (const std::string& name : listed) {
        const auto entry = std::find_if(Programs().begin(), Programs().end(),
                                        [&](const ProgramFaults& program) { return name == program.program; });
        // The order matters, as the entry may be read only after the search is known to have found
        // one.
        EXPECT_TRUE(entry != Programs().end() && !entry->points.empty()) << name << " has no failure points";
    }
}

// Every program is paired with every library: ten programs and four variants give 40 tests.
INSTANTIATE_TEST_SUITE_P(ProgramsAndLibraries, FaultInjection,
                         testing::Combine(testing::Range<std::size_t>(0, Programs().size()),
                                          testing::Range<std::size_t>(0, std::size(kVariants))),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& param) {
                             // Gives names such as trambo_WritesNoNul, which must be unique and
                             // free of spaces and punctuation for GoogleTest to accept them.
                             return std::string(Programs()[std::get<0>(param.param)].program) + "_" +
                                    kVariants[std::get<1>(param.param)].name;
                         });

}  // namespace
