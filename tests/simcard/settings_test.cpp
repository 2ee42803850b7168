/*
 * Feeds settings text to ApplySettingsText and checks either the SimulationSettings it yields or
 * the exact error text. Both helpers start from DefaultSettings, so what a test sees is the
 * defaults changed by its own lines. The later tests follow the settings further: into a program
 * run that reads scripted values, into Scenario, which tells whether a script replaces the card's
 * model, and into SharedDeviceConflict, which looks for lines a shared card cannot take.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "card_user_process.h"
#include "scenario.h"
#include "setting_table.h"

namespace {

// For text that must be accepted. It reports a refusal with its error but still returns the
// settings, as the ASSERT macros cannot be used in a function that returns a value; checks in the
// calling test may then fail as well.
SimulationSettings Apply(const std::string& text) {
    SimulationSettings settings = DefaultSettings();
    std::string error;
    EXPECT_TRUE(ApplySettingsText(text, settings, error)) << error;
    return settings;
}

// For text that must be refused; returns the error for an exact comparison. Should the text be
// accepted, the failure shows it.
std::string FaultOf(const std::string& text) {
    SimulationSettings settings = DefaultSettings();
    std::string error;
    EXPECT_FALSE(ApplySettingsText(text, settings, error)) << text;
    return error;
}

TEST(Settings, DefaultsOfferTwoCardsWithRecognisableInputs) {
    const SimulationSettings settings = DefaultSettings();
    // ASSERT, because the lines below index into the cards.
    ASSERT_EQ(settings.cards.size(), 2u);
    EXPECT_EQ(settings.cards[0].cardId, 0);
    EXPECT_EQ(settings.cards[0].serialNumber, "QV2-104233");
    EXPECT_EQ(settings.cards[1].serialNumber, "QV2-104287");
    EXPECT_FALSE(settings.virtualClock);
    EXPECT_EQ(settings.queryLatencyMicroseconds, 500)
        << "a USB card's driver answers a count query in about half a millisecond";
    EXPECT_EQ(settings.analog[0].kind, AnalogSignalKind::Sine);
    // Different frequencies let a user tell from the signal which input is being read.
    EXPECT_NE(settings.analog[0].frequencyHz, settings.analog[1].frequencyHz);
    EXPECT_EQ(settings.analog[15].kind, AnalogSignalKind::AnalogOutput) << "output 0 wired back";
    EXPECT_EQ(settings.analog[15].outputChannel, 0);
    // Of all the pins, only pin 15 starts with a fixed direction.
    for (int pin = 0; pin < kTtlLineCount; ++pin) EXPECT_EQ(settings.pins[pin].directionFixed, pin == 15) << pin;
}

TEST(Settings, PinsAndOutputs) {
    // Each kind of change is made against its default: pin 15 starts fixed and is freed, pin 3 the
    // other way round, and input 15 gives up its wiring to output 0 for a sine.
    const SimulationSettings settings = Apply(
        "pin 3 fixed\n"
        "pin 15 switchable\n"
        "pin 4 sequence 2 0 -1\n"
        "analog 15 sine 1 1\n"
        "analog 2 output 3\n");
    EXPECT_TRUE(settings.pins[3].directionFixed);
    EXPECT_FALSE(settings.pins[15].directionFixed);
    EXPECT_EQ(settings.pins[4].readStates, (std::vector<std::int32_t>{2, 0, -1}));
    EXPECT_EQ(settings.analog[15].kind, AnalogSignalKind::Sine);
    EXPECT_EQ(settings.analog[2].kind, AnalogSignalKind::AnalogOutput);
    EXPECT_EQ(settings.analog[2].outputChannel, 3);
}

TEST(Settings, CardLinesReplaceTheDefaultCardsAndKeepTheNameAsWritten) {
    const SimulationSettings settings = Apply(
        "# two cards of our own\n"
        "card 5 SN-1  Bench card  one\n"
        "card 6 SN-2\n");
    // The defaults are two cards as well, so the count shows only that nothing was added to them;
    // the IDs and names below show that they were replaced.
    ASSERT_EQ(settings.cards.size(), 2u);
    EXPECT_EQ(settings.cards[0].cardId, 5);
    // The name runs from the first word behind the serial number to the end of the line. The
    // blanks in front of it are dropped, the two inside it are kept.
    EXPECT_EQ(settings.cards[0].name, "Bench card  one");
    EXPECT_EQ(settings.cards[1].name, "");
    EXPECT_TRUE(Apply("card none\n").cards.empty());
}

TEST(Settings, SignalsClockAndScenario) {
    // One line for nearly every kind of setting. The first ends in CRLF, the others in LF alone,
    // and the number -1 before the carriage return must still be read.
    const SimulationSettings settings = Apply(
        "analog 3 sine 12.5 2 -1\r\n"
        "analog 0 constant -0.004\n"
        "analog 4 constant -100\n"
        "analog 1 sequence 1.5 2.5\n"
        "noise 0\n"
        "counter 0 sequence 7 8\n"
        "ttl sequence 3 5\n"
        "clock virtual 250\n"
        "buffer 4096\n"
        "trigger never\n"
        "spectrum_extension off\n"
        "spectrum values 0.5 7\n"
        "query_latency 0\n"
        "fail AD_ReadData 2-3 -7\n"
        "fail StopMeasure 1+ 9\n"
        "ready AD 50 100\n"
        "deliver TTL 1\n"
        "describe 7 Zwanzig Zeichen lang.\n"
        "descriptions unterminated\n");
    EXPECT_EQ(settings.analog[3].frequencyHz, 12.5);
    // The third number of a sine is its offset. A constant signal keeps its voltage in the same
    // field, which is why -100 is looked for there further down.
    EXPECT_EQ(settings.analog[3].offsetVolts, -1.0);
    EXPECT_EQ(settings.analog[0].kind, AnalogSignalKind::Constant);
    EXPECT_EQ(settings.analog[4].offsetVolts, -100.0) << "beyond the input's range, which saturates";
    EXPECT_EQ(settings.analog[1].sequence, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(settings.noiseVolts, 0.0);
    EXPECT_EQ(settings.counters[0].sequence, (std::vector<std::int32_t>{7, 8}));
    EXPECT_EQ(settings.ttlSequence, (std::vector<std::uint32_t>{3, 5}));
    EXPECT_TRUE(settings.virtualClock);
    EXPECT_EQ(settings.virtualMicrosecondsPerCall, 250);
    EXPECT_EQ(settings.bufferValuesPerChannel, 4096u);
    EXPECT_EQ(settings.trigger.mode, TriggerMode::Never);
    EXPECT_FALSE(settings.spectrumExtension);
    EXPECT_EQ(settings.spectrumValues, (std::vector<double>{0.5, 7}));
    EXPECT_EQ(settings.queryLatencyMicroseconds, 0);
    ASSERT_EQ(settings.failures.size(), 2u);
    EXPECT_EQ(settings.failures[0].function, LibraryFunction::AD_ReadData);
    // The range 2-3 includes both ends: use 1 is before it and use 4 behind it.
    EXPECT_FALSE(settings.failures[0].uses.Contains(1));
    EXPECT_TRUE(settings.failures[0].uses.Contains(3));
    EXPECT_FALSE(settings.failures[0].uses.Contains(4));
    EXPECT_EQ(settings.failures[0].code, -7);
    // "1+" has no upper end, so even a use beyond the range of a signed 32-bit number is covered.
    EXPECT_TRUE(settings.failures[1].uses.Contains(4000000000u));
    EXPECT_EQ(settings.analogReadyCounts, (CountScript{50, 100}));
    EXPECT_EQ(settings.ttlDeliveredCounts, (CountScript{1}));
    // The text behind the code is kept whole, with its blanks and the full stop.
    EXPECT_EQ(settings.descriptions.at(0).second, "Zwanzig Zeichen lang.");
    EXPECT_EQ(settings.descriptionMode, DescriptionMode::Unterminated);
}

TEST(Settings, ScriptedFailuresCountUsesBeyond32Bits) {
    // A program that polls for hours calls a function more than 2^32 times:
    // the 2^32+1-th use is not the first one again.
    constexpr std::uint64_t k2To32 = 4294967296u;
    // Cut to 32 bits, 4294967297 would become 1 and 4294967296 would become 0. The first two rules
    // would then match each other's uses, and the third would apply from the very beginning.
    const SimulationSettings settings = Apply(
        "fail AD_GetNumberOfValues 1 8\n"
        "fail AD_ReadData 4294967297 9\n"
        "fail StopMeasure 4294967296+ 5\n");
    ASSERT_EQ(settings.failures.size(), 3u);
    EXPECT_TRUE(settings.failures[0].uses.Contains(1));
    EXPECT_FALSE(settings.failures[0].uses.Contains(k2To32 + 1));
    EXPECT_FALSE(settings.failures[1].uses.Contains(1));
    EXPECT_TRUE(settings.failures[1].uses.Contains(k2To32 + 1));
    EXPECT_FALSE(settings.failures[2].uses.Contains(k2To32 - 1));
    EXPECT_TRUE(settings.failures[2].uses.Contains(k2To32));
    // An open range includes even the largest count the type can hold.
    EXPECT_TRUE(settings.failures[2].uses.Contains(std::numeric_limits<std::uint64_t>::max()));
}

TEST(Settings, ADescriptionLeavesRoomForItsNulWithinTheFirst179Bytes) {
    // A reader takes the text before the first NUL among the buffer's first
    // 179 bytes: 178 characters are the most that can show.
    EXPECT_EQ(Apply("describe 5 " + std::string(178, 'x') + "\n").descriptions.at(0).second, std::string(178, 'x'));
    // With 179 characters the NUL would be byte 180, outside what a reader looks at, so one
    // character more than the limit is already refused.
    EXPECT_EQ(FaultOf("describe 5 " + std::string(179, 'x') + "\n"), "Zeile 1: Beschreibung laenger als 178 Zeichen");
}

TEST(Settings, FaultsNameTheLineAndWhat) {
    // The good first line shows that lines are counted from 1 and that the one at fault is named.
    EXPECT_EQ(FaultOf("noise 0\nfoo 1\n"), "Zeile 2: unbekannte Angabe \"foo\"");
    EXPECT_EQ(FaultOf("analog 16 constant 1\n"), "Zeile 1: keine ganze Zahl von 0 bis 15: \"16\"");
    EXPECT_EQ(FaultOf("fail GetFirstDevic 1 -1\n"), "Zeile 1: unbekannte Funktion \"GetFirstDevic\"");
    EXPECT_EQ(FaultOf("card 1 A\ncard 1 B\n"), "Zeile 2: Karten-ID doppelt: \"1\"");
    EXPECT_EQ(FaultOf("card 1 A\ncard 2 A\n"), "Zeile 2: Seriennummer doppelt: \"A\"");
    EXPECT_EQ(FaultOf("noise nan\n"), "Zeile 1: keine Zahl im erlaubten Bereich: \"nan\"");
    // 1e300 is a valid finite number and is refused for its size alone. The limit lies at 100 V
    // either way: -100 is accepted in an earlier test, while -100.5 is not.
    EXPECT_EQ(FaultOf("analog 0 constant 1e300\n"), "Zeile 1: keine Zahl im erlaubten Bereich: \"1e300\"");
    EXPECT_EQ(FaultOf("analog 0 constant -100.5\n"), "Zeile 1: keine Zahl im erlaubten Bereich: \"-100.5\"");
    EXPECT_EQ(FaultOf("analog 0 constant inf\n"), "Zeile 1: keine Zahl im erlaubten Bereich: \"inf\"");
    EXPECT_EQ(FaultOf("ready AD\n"), "Zeile 1: falsche Anzahl Angaben");
    // Uses are counted from 1, so there is no use 0 to fail.
    EXPECT_EQ(FaultOf("fail AD_ReadData 0 1\n"), "Zeile 1: keine ganze Zahl von 1 bis 18446744073709551615: \"0\"");
    // The end of a range is checked against its start, which is why the error gives 3 as the
    // lowest number allowed and quotes the 2.
    EXPECT_EQ(FaultOf("fail AD_ReadData 3-2 1\n"), "Zeile 1: keine ganze Zahl von 3 bis 18446744073709551615: \"2\"");
    EXPECT_EQ(FaultOf("buffer 0\n"), "Zeile 1: keine ganze Zahl von 1 bis 67108864: \"0\"");
    EXPECT_EQ(FaultOf("spectrum 1 2\n"), "Zeile 1: erwartet values: \"1\"");
    EXPECT_EQ(FaultOf("spectrum values\n"), "Zeile 1: falsche Anzahl Angaben");
    EXPECT_EQ(FaultOf("query_latency -1\n"), "Zeile 1: keine ganze Zahl von 0 bis 1000000: \"-1\"");
    EXPECT_EQ(FaultOf("pin 16 fixed\n"), "Zeile 1: keine ganze Zahl von 0 bis 15: \"16\"");
    EXPECT_EQ(FaultOf("pin 3 sideways\n"),
              "Zeile 1: erwartet fixed, switchable oder sequence <Zustand> ...: \"sideways\"");
    EXPECT_EQ(FaultOf("pin 3 sequence\n"),
              "Zeile 1: erwartet fixed, switchable oder sequence <Zustand> ...: \"sequence\"");
    // With a word too many, the error quotes the first word behind the pin and not the surplus
    // one.
    EXPECT_EQ(FaultOf("pin 3 fixed now\n"),
              "Zeile 1: erwartet fixed, switchable oder sequence <Zustand> ...: \"fixed\"");
    EXPECT_EQ(FaultOf("pin 3 sequence 1 high\n"), "Zeile 1: keine ganze Zahl von -2147483648 bis 2147483647: \"high\"");
    EXPECT_EQ(FaultOf("analog 1 output 4\n"), "Zeile 1: keine ganze Zahl von 0 bis 3: \"4\"");
    EXPECT_EQ(FaultOf("analog 1 output\n"), "Zeile 1: falsche Anzahl Angaben");
    EXPECT_EQ(FaultOf("describe 1 " + std::string(180, 'x') + "\n"), "Zeile 1: Beschreibung laenger als 178 Zeichen");
}

// A scripted sequence gives a program one value per read, in order, and
// then its last value for every read after.
TEST(Settings, ASequencePlaysInOrderAndThenHoldsItsLastValue) {
    // The words are commands with their argument, so "read 3" three times is three reads of input
    // 3, and each answers with one line. In the first row the third read goes past the two
    // scripted values and gets -2 again; a sequence of one value holds it from the first read on.
    const struct {
        const char* settings;
        std::vector<std::string> words, lines;
    } kCases[] = {
        {"analog 3 sequence 1.5 -2", {"read", "3", "read", "3", "read", "3"}, {"0 1.500", "0 -2.000", "0 -2.000"}},
        {"analog 3 sequence 0.25", {"read", "3", "read", "3"}, {"0 0.250", "0 0.250"}},
        {"pin 4 sequence 1 0", {"pin-read", "4", "pin-read", "4", "pin-read", "4"}, {"0 1", "0 0", "0 0"}},
    };
    for (const auto& row : kCases) EXPECT_EQ(RunCardUser(row.settings, row.words), row.lines) << row.settings;
}

// A card takes its counts and values from its model alone unless its script
// gives some of them: every line that scripts the card's counts, deliveries,
// values, magnitudes or pins must put the script in the model's place, and
// every scripting keyword of the table is sorted here, so that a new one is too.
TEST(Settings, ALineThatScriptsTheCardPutsTheScriptInTheModelsPlace) {
    // The rows marked false matter as much as the others: a scripted failure, a description or a
    // virtual clock changes how calls behave but gives no count or value, so the model stays in
    // charge.
    const struct {
        std::string line;
        bool scriptsCard;
    } kCases[] = {
        {"ready AD 5", true},
        {"ready CT 0 7", true},
        {"deliver AD 3", true},
        {"deliver CT 3", true},
        {"deliver TTL 3", true},
        {"deliver FFT 3", true},
        {"spectrum values 1 2", true},
        {"analog 0 sequence 1", true},
        {"analog 15 sequence -2 3", true},
        {"counter 3 sequence 4", true},
        {"ttl sequence 1", true},
        {"pin 15 sequence 0 1", true},
        {"fail AD_ReadData 1 -1", false},
        {"describe 5 Text", false},
        {"descriptions none", false},
        {"clock virtual 5", false},
        {"analog 0 constant 1", false},
        {"counter 0 frequency 5", false},
        {"pin 3 fixed", false},
    };
    for (const auto& row : kCases) {
        const SimulationSettings settings = Apply(row.line);
        EXPECT_EQ(Scenario(settings).ScriptsCard(), row.scriptsCard) << row.line;
    }
    const SimulationSettings defaults = DefaultSettings();
    // The defaults must not count as scripted, or a card without any settings text would lose its
    // model.
    EXPECT_FALSE(Scenario(defaults).ScriptsCard());
    // Goes through the keywords of the table so that a new one of these two kinds fails the test
    // until a row is added for it. Only the first word of a row is compared: one "analog" row is
    // enough for the keyword, and its other forms are not asked for here.
    for (const SettingEntry& entry : SettingTable()) {
        if (entry.kind != SettingKind::Scenario && entry.kind != SettingKind::OwnCardOnly) continue;
        bool sorted = false;
        for (const auto& row : kCases) sorted = sorted || row.line.substr(0, row.line.find(' ')) == entry.keyword;
        EXPECT_TRUE(sorted) << entry.keyword;
    }
}

// A shared card takes the settings that describe the card alone; a line that
// scripts reads or results, or the virtual clock, is named as the reason, in
// its first 40 characters.
TEST(Settings, DeviceSharedNamesTheFirstSettingThatNeedsACardOfItsOwn) {
    // An empty conflict means the card may be shared. The third row uses "sequence" as a serial
    // number and again behind "device shared", where it scripts nothing. In the fourth, two lines
    // conflict and the earlier one is named. In the last, the conflict stands before "device
    // shared", so the order does not matter, and 11 characters of "describe 5 " with 29 letters
    // make the 40 that are quoted.
    const struct {
        std::string text;
        std::string conflict;
    } kCases[] = {
        {"device shared\nclock real\nanalog 1 sine 1 1\ncounter 0 frequency 5\npin 2 fixed\nnoise 0", ""},
        {"trigger manual\nbuffer 9\nquery_latency 0\nspectrum_extension off\ndevice shared", ""},
        {"card 0 sequence Lab\ndevice shared sequence", ""},
        {"device shared\nclock virtual 5\nfail AD_ReadData 1 -1", "clock virtual 5"},
        {"device shared\nanalog 1 sequence 1 2", "analog 1 sequence 1 2"},
        {"device shared\ncounter 0 sequence 4", "counter 0 sequence 4"},
        {"device shared\npin 3 sequence 0 1", "pin 3 sequence 0 1"},
        {"device shared\nttl sequence 1", "ttl sequence 1"},
        {"device shared\ndescriptions none", "descriptions none"},
        {"describe 5 " + std::string(60, 'x') + "\ndevice shared", "describe 5 " + std::string(29, 'x')},
    };
    for (const auto& example : kCases) {
        // Apply expects each text to be accepted, the conflicting ones too: the conflict is found
        // by a separate look at the finished settings and is not a fault of the text.
        const std::string conflict = SharedDeviceConflict(Apply(example.text));
        if (example.conflict.empty()) {
            EXPECT_EQ(conflict, "") << example.text;
        } else {
            EXPECT_EQ(conflict,
                      "device shared geht nicht mit \"" + example.conflict + "\": das braucht eine eigene Karte")
                << example.text;
        }
    }
}

}  // namespace
