// quarnsim's command line read without running it: the option reader's
// "--name value" and "--name=value", and what each command makes of its
// words, the card's and the options', with the usage error of each slip.
#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "option_reader.h"

namespace {

using Words = std::vector<std::string>;

TEST(OptionReader, TakesAValueAfterTheNameOrAfterItsEqualsSign) {
    const struct {
        Words words;
        bool atOption;
        bool taken;  // TakeOption found a value
        const char* value;
        Words rest;
    } kCases[] = {
        {{"--port", "80", "1"}, true, true, "80", {"1"}},
        {{"--port=80", "1"}, true, true, "80", {"1"}},
        {{"--port=a=b"}, true, true, "a=b", {}},
        // The next word is the value, whatever it is.
        {{"--port", "-1"}, true, true, "-1", {}},
        {{"--port", "--port", "80"}, true, true, "--port", {"80"}},
        // Missing values: the option's word alone is taken.
        {{"--port"}, true, false, "", {}},
        {{"--port=", "80"}, true, false, "", {"80"}},
        // A word that runs on from the name is that option, without a value.
        {{"--portal", "80"}, true, false, "", {"80"}},
        // Not the option: another word first, another name, nothing.
        {{"1", "--port", "80"}, false, false, "", {"1", "--port", "80"}},
        {{"-port", "80"}, false, false, "", {"-port", "80"}},
        {{"--por", "80"}, false, false, "", {"--por", "80"}},
        {{}, false, false, "", {}},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(testing::PrintToString(each.words));
        OptionReader reader(each.words);
        ASSERT_EQ(reader.AtOption("--port"), each.atOption);
        std::string value;
        if (each.atOption) {
            EXPECT_EQ(reader.TakeOption("--port", value), each.taken);
        }
        EXPECT_EQ(value, each.value);
        EXPECT_EQ(reader.TakeRest(), each.rest);
        EXPECT_TRUE(reader.Done());
    }
}

// A command line and what it asks for, or its usage error.
struct Case {
    Words arguments;
    const char* error;  // nullptr: parsed
    std::optional<std::string> card = std::nullopt;
    std::string setting = "";
    std::string recordPath = "";
    double recordSeconds = 0.0;
    int port = 0;
};

void Check(const Case& each) {
    SCOPED_TRACE(testing::PrintToString(each.arguments));
    CommandLine line;
    std::string error;
    const bool parsed = ParseCommandLine(each.arguments, line, error);
    if (each.error != nullptr) {
        EXPECT_FALSE(parsed);
        EXPECT_EQ(error, each.error);
        return;
    }
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(line.card, each.card);
    EXPECT_EQ(line.setting, each.setting);
    EXPECT_EQ(line.recordPath, each.recordPath);
    EXPECT_EQ(line.recordSeconds, each.recordSeconds);
    EXPECT_EQ(line.port, each.port);
}

constexpr char kCardNeeded[] = "--card needs a card's ID or serial number";
constexpr char kSecondsNeeded[] = "--seconds needs a time in seconds above 0, e.g. --seconds 10";
constexpr char kPortNeeded[] = "--port needs a port from 1 to 65535";

TEST(CommandLine, TheCardIsOneWordAfterTheCommandAndNoOption) {
    const Case kCases[] = {
        {{"status"}, nullptr},
        {{"status", "QV2-0"}, nullptr, "QV2-0"},
        {{"unplug", ""}, nullptr, ""},
        {{"reset", "0", "1"}, "one card at most, not \"0 1\""},
        {{"plug", "0", "1", "2"}, "one card at most, not \"0 1\""},
        {{"plug", "--all"}, "unknown option \"--all\""},
        {{"watch", "-1"}, "unknown option \"-1\""},
        // An unknown option before a second card.
        {{"status", "0", "1", "-x"}, "unknown option \"-x\""},
        // Only set takes --card.
        {{"trigger", "--card", "0"}, "unknown option \"--card\""},
        {{"status", "--seconds", "5"}, "unknown option \"--seconds\""},
        // Help takes whatever follows it.
        {{"--help", "--none-such", "0", "1"}, nullptr},
        {{}, "no command given (try quarnsim --help)"},
        {{"stats"}, "unknown command \"stats\" (try quarnsim --help)"},
        {{"pin", "0"}, "unknown command \"pin\" (try quarnsim --help)"},
    };
    for (const Case& each : kCases) Check(each);
}

TEST(CommandLine, SetTakesTheCardFirstAndTheRestAsOneSettingLine) {
    const Case kCases[] = {
        {{"set", "noise", "0"}, nullptr, std::nullopt, "noise 0"},
        {{"set", "noise 0"}, nullptr, std::nullopt, "noise 0"},
        {{"set", "--card", "1", "noise", "0"}, nullptr, "1", "noise 0"},
        {{"set", "--card=QV2-1", "noise", "0"}, nullptr, "QV2-1", "noise 0"},
        {{"set", "--card"}, kCardNeeded},
        {{"set", "--card="}, kCardNeeded},
        {{"set", "--card=", "noise", "0"}, kCardNeeded},
        {{"set", "--cards", "1", "noise", "0"}, kCardNeeded},
        // A card but no setting, before the card's own faults.
        {{"set", "--card", "1"}, "set needs a setting, e.g. quarnsim set analog 2 sine 5 1"},
        {{"set", "--card", "-1"}, "set needs a setting, e.g. quarnsim set analog 2 sine 5 1"},
        {{"set", " "}, "set needs a setting, e.g. quarnsim set analog 2 sine 5 1"},
        {{"set", "--card", "-1", "noise", "0"}, "unknown option \"-1\""},
        // After the card, every word is the setting's: a second --card too.
        {{"set", "--card", "1", "--card", "2", "noise", "0"},
         "not a signal setting: \"--card\" (analog, noise, counter, pin or trigger)"},
        {{"set", "noise", "0", "--card", "1"}, "setting not understood: falsche Anzahl Angaben"},
        {{"set", "noise", "2"}, "setting not understood: keine Zahl im erlaubten Bereich: \"2\""},
    };
    for (const Case& each : kCases) Check(each);
}

TEST(CommandLine, RecordTakesItsFileSecondsAndCardInAnyOrder) {
    const Case kCases[] = {
        {{"record", "take.wav"}, nullptr, std::nullopt, "", "take.wav"},
        {{"record", "take.csv", "--seconds", "2.5", "0"}, nullptr, "0", "", "take.csv", 2.5},
        {{"record", "--seconds=10", "take.flac", "0"}, nullptr, "0", "", "take.flac", 10.0},
        // The first word that is no option is the file, the next the card.
        {{"record", "take.csv", "other.csv"}, nullptr, "other.csv", "", "take.csv"},
        // A repeated --seconds: the last counts, each is checked.
        {{"record", "take.csv", "--seconds", "5", "--seconds", "7"}, nullptr, std::nullopt, "", "take.csv", 7.0},
        {{"record", "take.csv", "--seconds", "5", "--seconds", "0"}, kSecondsNeeded},
        {{"record", "take.csv", "--seconds"}, kSecondsNeeded},
        {{"record", "take.csv", "--seconds="}, kSecondsNeeded},
        {{"record", "take.csv", "--seconds=ten"}, kSecondsNeeded},
        {{"record", "take.csv", "--secondsx", "5"}, kSecondsNeeded},
        {{"record", "take.csv", "--seconds", "-5"}, kSecondsNeeded},
        {{"record", "take.csv", "--seconds", "31536001"}, kSecondsNeeded},
        // --seconds is refused before the missing file and an unknown option.
        {{"record", "--rate", "--seconds", "0"}, kSecondsNeeded},
        {{"record"}, "record needs a file, e.g. quarnsim record trambo.wav"},
        {{"record", "-take.csv"}, "record needs a file, e.g. quarnsim record trambo.wav"},
        {{"record", "0", "take.csv"}, "the file's extension names its format, .wav, .flac or .csv: not \"0\""},
        {{"record", "take.mp3", "--rate"},
         "the file's extension names its format, .wav, .flac or .csv: not \"take.mp3\""},
        {{"record", "take.csv", "--rate", "5"}, "unknown option \"--rate\""},
        {{"record", "take.csv", "0", "1"}, "one card at most, not \"0 1\""},
    };
    for (const Case& each : kCases) Check(each);
}

TEST(CommandLine, ServeTakesItsPortFirst) {
    const Case kCases[] = {
        {{"serve"}, nullptr},
        {{"serve", "--port", "8080", "1"}, nullptr, "1", "", "", 0.0, 8080},
        {{"serve", "--port=65535"}, nullptr, std::nullopt, "", "", 0.0, 65535},
        {{"serve", "--port", "080"}, nullptr, std::nullopt, "", "", 0.0, 80},
        {{"serve", "--port", "1"}, nullptr, std::nullopt, "", "", 0.0, 1},
        {{"serve", "--port", "0"}, kPortNeeded},
        {{"serve", "--port", "65536"}, kPortNeeded},
        {{"serve", "--port", "000080"}, kPortNeeded},
        {{"serve", "--port", "+80"}, kPortNeeded},
        {{"serve", "--port", ""}, kPortNeeded},
        {{"serve", "--port"}, kPortNeeded},
        {{"serve", "--port="}, kPortNeeded},
        {{"serve", "--portal"}, kPortNeeded},
        // After the card, or a second time, it is an unknown option.
        {{"serve", "1", "--port", "80"}, "unknown option \"--port\""},
        {{"serve", "--port", "80", "--port", "81"}, "unknown option \"--port\""},
    };
    for (const Case& each : kCases) Check(each);
}

}  // namespace
