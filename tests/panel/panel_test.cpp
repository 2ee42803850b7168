// quarnsim's commands on a shared card of the test's own: what status shows
// of a known state, help, bad input (one line, exit status 2, nothing
// changed, no card made), actions on an unplugged card, settings that the
// programs refuse, trigger, set, plug and reset acting on the card while
// programs use it, and an area in use that is not usable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "panel_support.h"
#include "pty_session.h"
#include "raw_area.h"
#include "recording_files.h"
#include "status_view.h"

namespace {

// Runs quarnsim as a process of its own and compares its exit status, standard output and standard
// error with exact texts. A test that needs a shared card makes its own TestSharedCard, so no
// state passes from one test to the next, and the text of status serves as the snapshot of a card
// before and after an action. Other processes prepare the card, hold a measurement on it or run in
// a terminal session while quarnsim acts, which shows that both sides meet in the same shared
// area. The StatusView tests start no process: they fill a DeviceStatus by hand and check the
// lines made from it.
std::string Program(const std::string& name) { return std::string(QUARN_PROGRAM_DIR) + "/" + name; }

// The line ends are dropped, and a text that ends in a line end gives no empty last element. An
// empty text gives an empty vector, so a caller's at(0) throws and fails the test instead of
// reading past the end.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The inputs run down the columns, six to a column, and the longest entry sets a column's width:
// input 3 with its offset does so in the first. An offset is written only where there is one, with
// its sign. Input 15 reads output 0 back, so a write to that output shows here as well.
constexpr char kDefaultInputs[] =
    "   0 sine 48.8 Hz 2.5 V      6 sine 0.5 Hz 1 V        12 sine 0.8 Hz 1 V\n"
    "   1 sine 0.25 Hz 4 V        7 sine 0.55 Hz 1 V       13 sine 0.85 Hz 1 V\n"
    "   2 sine 1 Hz 1 V +1.5 V    8 sine 0.6 Hz 1 V        14 sine 0.9 Hz 1 V\n"
    "   3 sine 0.1 Hz 0.5 V -2 V  9 sine 0.65 Hz 1 V       15 output 0 (0 V)\n"
    "   4 sine 0.4 Hz 1 V        10 sine 0.7 Hz 1 V\n"
    "   5 sine 0.45 Hz 1 V       11 sine 0.75 Hz 1 V\n";

// One card's block as status prints it when nothing has been written or set. It ends with one line
// end and no blank line, so it equals the whole output of status for a single card. The inputs,
// counters, pins and outputs are the same for both cards.
std::string PowerOnCard(int cardId, const std::string& serial, const std::string& name) {
    return "Card " + std::to_string(cardId) + "  " + serial + "  " + name +
           "\n"
           "  plugged in, trigger after 3 s, no measurement\n" +
           kDefaultInputs +
           "  counters  0: 1234 Hz  1: 50 Hz  2: 1000 Hz  3: 10 Hz; noise 0.003 V\n"
           "  pins 0-15  LLLL LLLL LLLL LLLL  (input only: 15)\n"
           "  outputs  0: 0 V  1: 0 V  2: 0 V  3: 0 V\n";
}

// Both cards in the order of their IDs. The extra line end between the blocks is the blank line
// that separates cards; none follows the last.
std::string PowerOnStatus() {
    return PowerOnCard(0, "QV2-104233", "QV2 Multi-IO 16/4 (simuliert)") + "\n" +
           PowerOnCard(1, "QV2-104287", "QV2 Multi-IO 8/2 (simuliert)");
}

TEST(Panel, HelpGoesToStandardOutput) {
    TestSharedCard card;
    for (const char* help : {"--help", "help", "-h"}) {
        const ProgramResult result = Quarnsim(card, {help});
        EXPECT_EQ(result.exitStatus, 0) << help;
        // rfind with position 0 can match only at the very start, so this asks whether the output
        // begins with the usage line, without a search through the rest.
        EXPECT_EQ(result.output.rfind("Usage: quarnsim <command> [arguments]\n", 0), 0u) << help;
        EXPECT_NE(result.output.find("  unplug [card]"), std::string::npos);
        EXPECT_EQ(result.errors, "") << help;
        // size() counts bytes, which are columns as long as the help is plain ASCII. A longer
        // encoding would count as more than it shows, so the check could become too strict but not
        // too lax.
        for (const std::string& line : Lines(result.output)) EXPECT_LE(line.size(), kPanelColumns) << line;
    }
}

TEST(Panel, StatusOfThePowerOnCards) {
    TestSharedCard card;
    const ProgramResult result = Quarnsim(card, {"status"});
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.output, PowerOnStatus());
    EXPECT_EQ(Quarnsim(card, {"status", "QV2-104287"}).output,
              PowerOnCard(1, "QV2-104287", "QV2 Multi-IO 8/2 (simuliert)"))
        << "a card by its serial number";
}

TEST(Panel, StatusOfAKnownStateWithAMeasurement) {
    TestSharedCard card;
    // One result per command, 0 for success. The values are chosen to show up twice: output 0 at
    // 2.5 V comes back on input 15, and output 3 at -1.25 V appears on input 7 once that is set to
    // follow it. They stay on the card for the later status.
    ASSERT_EQ(CardUser(card, "write 0 2.5 write 3 -1.25 pin-write 3 1 pin-write 6 1"),
              std::vector<std::string>({"0", "0", "0", "0"}));
    // The cases vary the spelling on purpose: the setting as one argument or split into several,
    // the card by ID or by serial number, --card with a blank or with an equals sign. The ones
    // without --card go to both cards, which the look at card 1 below depends on.
    for (const std::vector<std::string>& set : std::vector<std::vector<std::string>>{
             {"set", "analog 2 constant 4.25"},
             {"set", "noise", "0.01"},
             {"set", "--card", "0", "counter", "0", "frequency", "500"},
             {"set", "--card=QV2-104233", "pin 4 fixed"},
             {"set", "analog", "7", "output", "3"},
             {"set", "--card", "0", "trigger manual"},
         }) {
        const ProgramResult result = Quarnsim(card, set);
        ASSERT_EQ(result.exitStatus, 0) << set.back() << ": " << result.errors;
        EXPECT_EQ(result.output + result.errors, "");
    }
    // The owner must live until status has run, because the measuring block names its process. Its
    // ID differs on each run, so the expected text takes it from Pid().
    HeldMeasurement owner(card);
    const ProgramResult result = Quarnsim(card, {"status", "0"});
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    // Pins are written from 0 upwards in groups of four: pin 3 is the fourth letter of the first
    // group and pin 6 the third of the second, hence LLLH LLHL. Fixing pin 4 adds it to the
    // input-only list beside 15, which is there from power-on. With a measurement running, the
    // words "no measurement" drop out of the second line.
    EXPECT_EQ(result.output,
              "Card 0  QV2-104233  QV2 Multi-IO 16/4 (simuliert)\n"
              "  plugged in, trigger manual\n"
              "  measuring: process " +
                  std::to_string(owner.Pid()) +
                  " (card_user)\n"
                  "    analog 0 at 1000/s\n"
                  "    0 values delivered, 0 overruns\n"
                  "   0 sine 48.8 Hz 2.5 V      6 sine 0.5 Hz 1 V        12 sine 0.8 Hz 1 V\n"
                  "   1 sine 0.25 Hz 4 V        7 output 3 (-1.25 V)     13 sine 0.85 Hz 1 V\n"
                  "   2 constant 4.25 V         8 sine 0.6 Hz 1 V        14 sine 0.9 Hz 1 V\n"
                  "   3 sine 0.1 Hz 0.5 V -2 V  9 sine 0.65 Hz 1 V       15 output 0 (2.5 V)\n"
                  "   4 sine 0.4 Hz 1 V        10 sine 0.7 Hz 1 V\n"
                  "   5 sine 0.45 Hz 1 V       11 sine 0.75 Hz 1 V\n"
                  "  counters  0: 500 Hz  1: 50 Hz  2: 1000 Hz  3: 10 Hz; noise 0.01 V\n"
                  "  pins 0-15  LLLH LLHL LLLL LLLL  (input only: 4, 15)\n"
                  "  outputs  0: 2.5 V  1: 0 V  2: 0 V  3: -1.25 V\n");
    // Card 1 got the settings without --card but not the others. Its noise is therefore 0.01 V,
    // while counter 0 still has 1234 Hz and the trigger still comes after 3 s.
    const std::string other = Quarnsim(card, {"status", "1"}).output;
    EXPECT_NE(other.find("  counters  0: 1234 Hz"), std::string::npos) << "set --card sets that card only";
    EXPECT_NE(other.find("; noise 0.01 V\n"), std::string::npos) << "set without a card sets every card";
    EXPECT_NE(other.find("  plugged in, trigger after 3 s, no measurement"), std::string::npos) << other;
}

// The TTL lines a program measures reach the panel whole, the high byte's
// too: in the card's picture of the measurement and in status.
TEST(Panel, StatusShowsEveryTtlLineThatIsMeasured) {
    // The high byte alone, both bytes together, and the single highest line, which is written as a
    // number and not as a range.
    const struct {
        int first, last;
        const char* shown;
    } kLines[] = {
        {8, 15, "8-15"},
        {0, 15, "0-15"},
        {15, 15, "15"},
    };
    for (const auto& lines : kLines) {
        // A new card for each case, since each holds a measurement of its own. The card is
        // declared first and so destroyed last, after the owner and the control that use it.
        TestSharedCard card;
        HeldMeasurement owner(card, "hold", {"measure-ttl", std::to_string(lines.first), std::to_string(lines.last)});
        std::string error;
        // Reads the card directly, beside the panel. If the lines are missing in this picture, the
        // measurement's record is at fault; if they are missing only in the text further down, the
        // view is.
        const std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
        ASSERT_NE(control, nullptr) << error;
        std::vector<int> measured;
        for (int line = lines.first; line <= lines.last; ++line) measured.push_back(line);
        EXPECT_EQ(control->Status().cards.at(0).measurement.ttlLines, measured) << lines.shown;
        const ProgramResult result = Quarnsim(card, {"status", "0"});
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        const std::string shown = "\n    analog 0 at 1000/s, TTL " + std::string(lines.shown) + "\n";
        EXPECT_NE(result.output.find(shown), std::string::npos) << result.output;
    }
}

// The view itself, on states no process makes easily: input modes, a
// measurement waiting for its trigger, long names and signals, traces.
TEST(StatusView, FitsEightyColumnsWhateverItShows) {
    DeviceStatus status;
    CardStatus card;
    card.cardId = 12;
    card.serialNumber = "QV2-123456789012345678901234567";
    card.name = std::string(63, 'N');
    // The remainders give patterns that can be checked by hand. Every third pin is high, from 0 to
    // 15, which reads HLLH LLHL LHLL HLLH. The even pins are fixed, so no two neighbours can join
    // into a range and the list is as long as it gets for eight pins.
    for (int input = 0; input < kAnalogInputCount; ++input) {
        card.inputs[input].kind = AnalogSignalKind::Sine;
        card.inputs[input].frequencyHz = 123456.789;
        card.inputs[input].amplitudeVolts = -9.87654321;
        card.inputs[input].offsetVolts = -9.87654321;
        card.inputModes[input] = input % 4;
        card.pinHigh[input] = input % 3 == 0;
        card.pinFixed[input] = input % 2 == 0;
    }
    card.counterFrequencies = {9999999.5, 0.001, 1234567, 7654321};
    card.noiseVolts = 0.987654321;
    card.outputVolts = {-9.87654321, 9.87654321, -0.000123456, 1e-10};
    card.measurement.running = true;
    // The largest 32-bit number, as for the overruns below; the values delivered are the largest
    // 64-bit number. Nothing a card can count in these fields prints wider.
    card.measurement.processId = 4294967295u;
    card.measurement.program = std::string(31, 'p');
    card.measurement.analogRate = 199999.999;
    card.measurement.counterRate = 0.5;
    for (int channel = 0; channel < 16; channel += 2) card.measurement.analogChannels.push_back(channel);
    card.measurement.counterChannels = {0, 1, 2, 3};
    card.measurement.ttlLines = {0, 2, 4, 6, 8, 10, 12, 14};
    card.measurement.waitingForTrigger = false;
    card.measurement.valuesDelivered = 18446744073709551615ull;
    card.measurement.overruns = 4294967295u;
    card.measurement.latestVolts.fill(-9.87654);
    // push_back copies, so the changes to card that follow make a second card, 13, and leave card
    // 12 as it is. Between them the two cover plugged and unplugged, delivering and waiting for
    // the trigger, with a running measurement on both.
    status.cards.push_back(card);
    card.cardId = 13;
    card.plugged = false;
    card.measurement.waitingForTrigger = true;
    status.cards.push_back(card);

    LiveTraces traces;
    // More redraws than a trace shows, so the oldest must have dropped out. The voltage on card
    // 12's input 2 climbs from -3 V to +3 V in steps of 1 V and starts again every seven redraws;
    // the other inputs stay level.
    for (int redraw = 0; redraw < 100; ++redraw) {
        status.cards[0].measurement.latestVolts[2] = redraw % 7 - 3.0;
        traces.Take(status);
    }
    // The same traces drawn in ASCII and in block characters. A block character takes three bytes
    // in UTF-8 but one column, so the width is measured with ScreenColumns and not with size().
    for (const bool blocks : {false, true}) {
        StatusViewOptions options;
        options.traces = &traces;
        options.blockCharacters = blocks;
        const std::vector<std::string> lines = StatusLines(status, kAllCards, options);
        // Without this, an empty or very short result would pass the width check below with hardly
        // a line looked at.
        ASSERT_GT(lines.size(), 30u);
        for (const std::string& line : lines) EXPECT_LE(ScreenColumns(line), kPanelColumns) << line;
        // Every line gets a line end, so the searches below can tie a text to the start or the end
        // of its line. The lambda is called at once, which lets the result be const.
        const std::string all = [&] {
            std::string text;
            for (const std::string& line : lines) text += line + "\n";
            return text;
        }();
        // Numbers are rounded to six significant digits, 123456.789 to 123457. What then still
        // does not fit the column is cut, and the tilde takes the last place.
        EXPECT_NE(all.find(" 4 sine 123457 Hz -9.8765~"), std::string::npos) << "cut, and marked" << all;
        EXPECT_NE(all.find("  unplugged, trigger after 3 s\n"), std::string::npos);
        EXPECT_NE(all.find("\n    waiting for the trigger\n"), std::string::npos);
        EXPECT_NE(all.find("\n    analog 0, 2, 4, 6, 8, 10, 12, 14 at 200000/s\n    counter 0-3 at 0.5/s\n"
                           "    TTL 0, 2, 4, 6, 8, 10, 12, 14\n"),
                  std::string::npos)
            << "too long for one line: a line each";
        EXPECT_NE(all.find("pins 0-15  HLLH LLHL LHLL HLLH  (input only: 0, 2, 4, 6, 8, 10, 12, 14)"),
                  std::string::npos);
        // Input 2's trace: the last 48 redraws of a staircase from -3 V to
        // +3 V, scaled to its swing, the first of them at 0 V.
        const std::string trace = blocks ? "\u2585\u2586\u2587\u2588\u2581\u2582\u2583\u2585" : "=*#@_.-=";
        EXPECT_NE(all.find("\n     2 " + trace), std::string::npos) << all;
    }
    // The 13 is the card's ID, not its place in the list. The start of the line takes 9 columns,
    // the serial number 31 and the gap 2, together 42; 37 characters of the name and the tilde
    // fill it to 80.
    EXPECT_EQ(StatusLines(status, 13).at(0), "Card 13  QV2-123456789012345678901234567  " + std::string(37, 'N') + "~");
    // Cut by characters, not bytes: a name of two-byte characters fills the line as far.
    std::string twoByteName;
    std::string keptOfIt;
    // Forty characters would end at column 82, so the name has to be cut, and 37 of them stay as
    // with the plain name. A cut after 37 bytes would keep 18 characters and half of the
    // nineteenth.
    for (int character = 0; character < 40; ++character) twoByteName += "\u00e9";
    for (int character = 0; character < 37; ++character) keptOfIt += "\u00e9";
    status.cards[1].name = twoByteName;
    EXPECT_EQ(StatusLines(status, 13).at(0), "Card 13  QV2-123456789012345678901234567  " + keptOfIt + "~");
}

// Channels in a row are written as a range, from two on; the others one by one.
TEST(StatusView, WritesChannelsInARowAsARange) {
    const struct {
        std::vector<int> channels;
        const char* written;
    } kLists[] = {
        {{0, 1}, "0-1"},
        {{14, 15}, "14-15"},
        {{0, 1, 2, 3}, "0-3"},
        {{5}, "5"},
        {{0, 2}, "0, 2"},
        {{0, 1, 3}, "0-1, 3"},
        {{0, 2, 3}, "0, 2-3"},
        {{1, 2, 4, 5}, "1-2, 4-5"},
        {{0, 2, 3, 4, 9}, "0, 2-4, 9"},
    };
    for (const auto& list : kLists) {
        DeviceStatus status;
        CardStatus card;
        card.measurement.running = true;
        card.measurement.processId = 42;
        card.measurement.program = "trambo";
        card.measurement.analogRate = 1000;
        card.measurement.analogChannels = list.channels;
        card.measurement.ttlLines = list.channels;
        // The same list goes to the analog channels, the TTL lines and the fixed pins, so each
        // case checks all three places where a list is written.
        for (const int pin : list.channels) card.pinFixed[pin] = true;
        status.cards.push_back(card);
        const std::vector<std::string> lines = StatusLines(status, kAllCards);
        // Compares whole lines, so a range with anything extra before or behind it does not count
        // as found.
        const auto shows = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        const std::string written = list.written;
        EXPECT_TRUE(shows("    analog " + written + " at 1000/s, TTL " + written)) << testing::PrintToString(lines);
        EXPECT_TRUE(shows("  pins 0-15  LLLL LLLL LLLL LLLL  (input only: " + written + ")"))
            << testing::PrintToString(lines);
    }
}

#ifdef QUARN_WEB_PANEL_LEFT_OUT
TEST(Panel, ServeInABuildWithoutTheWebPanelSaysWhyInOneLineAndFails) {
    TestSharedCard card;
    const ProgramResult result = Quarnsim(card, {"serve"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, "");
    const std::string start = "quarnsim: serve is not in this build: ";
    // Longer than the fixed start by at least two characters: some reason, whatever its wording,
    // and the line end. It also keeps substr below within the text.
    ASSERT_GT(result.errors.size(), start.size() + 1) << result.errors;
    EXPECT_EQ(result.errors.substr(0, start.size()), start);
    // The first line end is also the last character, so the message is exactly one line and is
    // finished.
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << result.errors;
}
#endif

// Runs of blanks count as one, and an empty line gives no words at all: this is how the first case
// below runs quarnsim without arguments. There is no quoting, so a setting from that table reaches
// quarnsim as separate words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

TEST(Panel, BadInputGivesOneLineNamingItExitStatus2AndChangesNothing) {
    TestSharedCard card;
    const struct {
        const char* arguments;  // words, split at blanks
        const char* message;    // the line on standard error
    } kCases[] = {
        {"", "quarnsim: no command given (try quarnsim --help)"},
        {"stats", "quarnsim: unknown command \"stats\" (try quarnsim --help)"},
        {"status 7", "quarnsim: no card \"7\" (give a card's ID or serial number; see status)"},
        {"unplug 77", "quarnsim: no card \"77\" (give a card's ID or serial number; see status)"},
        {"trigger QV2-1", "quarnsim: no card \"QV2-1\" (give a card's ID or serial number; see status)"},
        // A card word is taken whole, never the number it begins with.
        {"status 1x", "quarnsim: no card \"1x\" (give a card's ID or serial number; see status)"},
        {"unplug 0x1", "quarnsim: no card \"0x1\" (give a card's ID or serial number; see status)"},
        {"reset 1.0", "quarnsim: no card \"1.0\" (give a card's ID or serial number; see status)"},
        {"trigger 0-1", "quarnsim: no card \"0-1\" (give a card's ID or serial number; see status)"},
        {"set --card 1, noise 0", "quarnsim: no card \"1,\" (give a card's ID or serial number; see status)"},
        {"unplug 0 1", "quarnsim: one card at most, not \"0 1\""},
        {"plug --all", "quarnsim: unknown option \"--all\""},
        {"set", "quarnsim: set needs a setting, e.g. quarnsim set analog 2 sine 5 1"},
        {"set --card", "quarnsim: --card needs a card's ID or serial number"},
        {"set --card 9 noise 0", "quarnsim: no card \"9\" (give a card's ID or serial number; see status)"},
        {"set analog 16 constant 1", "quarnsim: setting not understood: keine ganze Zahl von 0 bis 15: \"16\""},
        {"set analog 0 sine 5 11", "quarnsim: setting not understood: keine Zahl im erlaubten Bereich: \"11\""},
        {"set noise 2", "quarnsim: setting not understood: keine Zahl im erlaubten Bereich: \"2\""},
        {"set analog 0 constant 1e300", "quarnsim: setting not understood: keine Zahl im erlaubten Bereich: \"1e300\""},
        {"set counter 4 frequency 5", "quarnsim: setting not understood: keine ganze Zahl von 0 bis 3: \"4\""},
        {"set analog 0 square 5 1", "quarnsim: setting not understood: unbekannte Signalform \"square\""},
        {"set clock virtual", "quarnsim: not a signal setting: \"clock\" (analog, noise, counter, pin or trigger)"},
        {"set analog 1 sequence 1 2", "quarnsim: a sequence needs a card of its own: \"analog 1 sequence 1 2\""},
        {"set noise", "quarnsim: setting not understood: falsche Anzahl Angaben"},
    };
    // Used twice on purpose: first while no area exists, then on a card that is there. Both must
    // give the same messages, so a refusal does not depend on a program having made the card
    // before.
    const auto refuseEach = [&] {
        for (const auto& bad : kCases) {
            const ProgramResult result = Quarnsim(card, Words(bad.arguments));
            EXPECT_EQ(result.exitStatus, 2) << bad.arguments;
            EXPECT_EQ(result.errors, std::string(bad.message) + "\n") << bad.arguments;
            EXPECT_EQ(result.output, "") << bad.arguments;
        }
    };
    refuseEach();
    // RemoveArea returns false because there is nothing to remove. This has to come before
    // StatusText, which runs a valid command and so brings the card into being.
    EXPECT_FALSE(DeviceControl::RemoveArea(card.Name())) << "bad input makes no card";
    const std::string before = StatusText(card);
    refuseEach();
    EXPECT_EQ(StatusText(card), before);
}

TEST(Panel, ACardThatOnlyTheAreaHoldsIsFound) {
    // A program made the area with cards of its settings; the panel, without
    // them, finds those cards and no others.
    TestSharedCard card;
    // A semicolon separates the settings as a line end would. The cards named here replace the
    // default ones, and the area with them is still there for the panel after this program.
    ASSERT_EQ(CardUserWithSettings(card.SettingsLine() + ";card 5 QV2-5 Labor", "first"),
              std::vector<std::string>({"5"}));
    const ProgramResult status = Quarnsim(card, {"status", "QV2-5"});
    EXPECT_EQ(status.exitStatus, 0) << status.errors;
    EXPECT_EQ(status.output.rfind("Card 5  QV2-5  Labor\n", 0), 0u) << status.output;
    const ProgramResult trigger = Quarnsim(card, {"trigger", "5"});
    EXPECT_EQ(trigger.exitStatus, 0) << trigger.errors;
    // Card 0 is a default card, but the area's own list counts. An unknown card is bad input and
    // gives status 2, even though the card would exist in a new area.
    const ProgramResult defaultCard = Quarnsim(card, {"status", "0"});
    EXPECT_EQ(defaultCard.exitStatus, 2);
    EXPECT_EQ(defaultCard.errors, "quarnsim: no card \"0\" (give a card's ID or serial number; see status)\n");
}

// A card word is a whole ID or a whole serial number: a serial number that
// begins with another card's ID finds its own card.
TEST(Panel, ACardWordIsAWholeIdOrAWholeSerialNumber) {
    TestSharedCard card;
    // Card 1 is named before card 0, and the first card found is 1: the order is that of the
    // settings, not of the IDs. Card 0 gets a serial number that begins with the other card's ID.
    ASSERT_EQ(CardUserWithSettings(card.SettingsLine() + ";card 1 B Erste;card 0 1x Zweite", "first"),
              std::vector<std::string>({"1"}));
    const struct {
        const char* word;
        const char* firstLine;
    } kWords[] = {{"1x", "Card 0  1x  Zweite"},
                  {"0", "Card 0  1x  Zweite"},
                  {"1", "Card 1  B  Erste"},
                  {"B", "Card 1  B  Erste"}};
    // The word 1x is the telling one: reading a number from its start would stop at the x and pick
    // card 1, Erste, instead of card 0.
    for (const auto& example : kWords) {
        const ProgramResult result = Quarnsim(card, {"status", example.word});
        EXPECT_EQ(result.exitStatus, 0) << example.word << ": " << result.errors;
        EXPECT_EQ(Lines(result.output).at(0), example.firstLine) << example.word;
    }
}

TEST(Panel, TriggerAndSetOnAnUnpluggedCardFailAndChangeNothing) {
    TestSharedCard card;
    // Card 1 stays plugged in. An action without a card means both, so below it must fail as a
    // whole and not take effect on card 1 before it meets card 0.
    ASSERT_EQ(Quarnsim(card, {"unplug", "0"}).exitStatus, 0);
    const std::string unplugged = StatusText(card);
    const std::string removed = "quarnsim: card removed: card 0 (QV2-104233) is unplugged; plug it in first\n";
    for (const std::vector<std::string>& action : std::vector<std::vector<std::string>>{
             {"trigger", "0"},
             {"trigger"},
             {"set", "--card", "QV2-104233", "noise 0.5"},
             {"set", "analog 1 constant 2"},
         }) {
        const ProgramResult result = Quarnsim(card, action);
        // Status 1 and not 2: the command is well formed, and it is the state of the card that
        // prevents it.
        EXPECT_EQ(result.exitStatus, 1) << action.back();
        EXPECT_EQ(result.errors, removed) << action.back();
        EXPECT_EQ(result.output, "") << action.back();
    }
    EXPECT_EQ(StatusText(card), unplugged) << "every card as it was, the plugged one too";
    // Named alone, the plugged card still takes the same setting, so one unplugged card blocks
    // only the actions that include it.
    const ProgramResult other = Quarnsim(card, {"set", "--card", "1", "noise 0.5"});
    EXPECT_EQ(other.exitStatus, 0) << other.errors;
}

// The settings that every program refuses with error -2: the panel refuses
// them too, naming the same fault, and makes no card.
TEST(Panel, RefusesTheSettingsThatTheProgramsRefuseWithTheSameReason) {
    TestSharedCard card;
    RecordingFolder folder;
    // The folder name of 240 characters, its slash and "/volts.txt" come to 251, so any folder
    // path of five characters or more takes the whole beyond 255. Spreading the length over two
    // names keeps each within the usual file name limit of 255 bytes. The folder must exist before
    // the recording can be written into it.
    const std::string longFolder = folder.Path() + "/" + std::string(240, 'd');
    ASSERT_EQ(mkdir(longFolder.c_str(), 0700), 0);
    const std::string longPath = folder.Write(std::string(240, 'd') + "/volts.txt", "1\n");
    const struct {
        std::string settings;
        std::string reason;  // what the description of error -2 names
    } kCases[] = {
        {card.SettingsLine() + ";clock virtual",
         "device shared geht nicht mit \"clock virtual\": das braucht eine eigene Karte"},
        {card.SettingsLine() + ";fail StartMeasure 1 5",
         "device shared geht nicht mit \"fail StartMeasure 1 5\": das braucht eine eigene Karte"},
        {card.SettingsLine() + ";noise 5", "QUARNSIM, Zeile 2: keine Zahl im erlaubten Bereich: \"5\""},
        {"device shared ../x",
         "QUARNSIM, Zeile 1: Name einer gemeinsamen Karte: 1 bis 32 Zeichen aus A-Z, a-z, 0-9, _, - und .: "
         "\"../x\""},
        {card.SettingsLine() + ";analog 0 file " + longPath + " rate 1000",
         "QUARNSIM, the recording's path is longer than 255 bytes, more than a shared card holds"},
    };
    // A program's description and the panel's message differ in their opening words but must end
    // in the same reason. The counting in it starts at 1 and each semicolon begins a new line,
    // which is why noise 5 behind the card's own setting is in Zeile 2.
    for (const auto& refused : kCases) {
        EXPECT_EQ(CardUserWithSettings(refused.settings, "first describe -2"),
                  std::vector<std::string>(
                      {"-2", "Die Einstellungen der simulierten Karte sind fehlerhaft. " + refused.reason}))
            << refused.settings;
        ProgramRun run;
        run.program = "quarnsim";
        run.scripted = false;
        // The faulty settings themselves are under test, so they go straight into the environment
        // in place of the card's usual ones. The command is a valid status, and the fault gives
        // exit status 1, not 2.
        run.environment["QUARNSIM"] = refused.settings;
        run.arguments = {"status"};
        const ProgramResult result = RunProgram(run);
        EXPECT_EQ(result.exitStatus, 1) << refused.settings;
        EXPECT_EQ(result.errors, "quarnsim: the card's settings are faulty: " + refused.reason + "\n")
            << refused.settings;
        EXPECT_EQ(result.output, "") << refused.settings;
    }
    EXPECT_FALSE(DeviceControl::RemoveArea(card.Name())) << "no card made for settings that are refused";
}

TEST(Panel, TriggerReleasesBradaskWaitingForIt) {
    TestSharedCard card;
    std::string error;
    const std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
    ASSERT_NE(control, nullptr) << error;
    PtySession bradask(Program("bradask"), {{"LC_ALL", "C"}, {"QUARNSIM", card.SettingsLine() + ";trigger manual"}});
    ASSERT_TRUE(bradask.WaitFor("Serial Number : QV2-104233\r\n"));
    // The serial number appears before the wait begins, so the card's own state is asked too.
    // Otherwise the time without values below might be measured while bradask is still starting.
    ASSERT_TRUE(Eventually([&] { return control->Status().cards.at(0).measurement.waitingForTrigger; }));
    // Far longer than the default trigger's 3 s in the card's own count
    // queries: no value comes without the panel.
    ASSERT_TRUE(Eventually([&] { return control->Status().cards.at(0).measurement.valuesDelivered > 0; }, 3500) ==
                false);
    EXPECT_EQ(bradask.Output().find("/1000000"), std::string::npos) << "no values before the trigger";

    const ProgramResult trigger = Quarnsim(card, {"trigger"});
    EXPECT_EQ(trigger.exitStatus, 0) << trigger.errors;
    EXPECT_EQ(trigger.output + trigger.errors, "");
    ASSERT_TRUE(bradask.WaitFor("\r  8000/1000000     Spannungen: ")) << "values after the event";
    EndWithEscAndEnter(bradask);
}

TEST(Panel, SetChangesTheValuesOfARunningMeasurement) {
    TestSharedCard card;
    PtySession trambo(Program("trambo"), {{"LC_ALL", "C"}, {"QUARNSIM", card.SettingsLine()}});
    ASSERT_TRUE(trambo.WaitFor("\r  100 CT:"));
    // The pair must not have appeared by chance before, or finding it later would say nothing
    // about set.
    EXPECT_EQ(trambo.Output().find(" 7.50 -6.25 "), std::string::npos);
    for (const std::vector<std::string>& set : std::vector<std::vector<std::string>>{
             {"set", "analog", "1", "constant", "7.5"}, {"set", "analog 2 constant -6.25"}}) {
        const ProgramResult result = Quarnsim(card, set);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
    }
    // Taken once both set commands have ended, so that only output from then on counts. Lines
    // already on their way may still show old voltages; the waits go on until one shows both new
    // ones.
    const std::size_t afterSet = trambo.Output().size();
    ASSERT_TRUE(trambo.WaitFor("Volt: ", afterSet));
    ASSERT_TRUE(trambo.WaitFor(" 7.50 -6.25 ", afterSet)) << "inputs 1 and 2 at their new voltages";
    EndWithEscAndEnter(trambo);
}

TEST(Panel, PlugBringsAnUnpluggedCardBackInItsPowerOnState) {
    TestSharedCard card;
    ASSERT_EQ(CardUser(card, "write 0 2.5 pin-write 2 1"), std::vector<std::string>({"0", "0"}));
    // Without a card, unplug takes out both. The searches below tie the word to the line under
    // each card's heading, so one unplugged card cannot stand in for the other.
    ASSERT_EQ(Quarnsim(card, {"unplug"}).exitStatus, 0);
    const std::string unplugged = StatusText(card);
    EXPECT_NE(unplugged.find("Card 0  QV2-104233  QV2 Multi-IO 16/4 (simuliert)\n  unplugged, "), std::string::npos);
    EXPECT_NE(unplugged.find("Card 1  QV2-104287  QV2 Multi-IO 8/2 (simuliert)\n  unplugged, "), std::string::npos);
    EXPECT_EQ(CardUser(card, "first"), std::vector<std::string>({"-1"})) << "no card to be found";

    ASSERT_EQ(Quarnsim(card, {"plug", "1"}).exitStatus, 0);
    EXPECT_EQ(CardUser(card, "first"), std::vector<std::string>({"1"})) << "only card 1 is back";
    ASSERT_EQ(Quarnsim(card, {"plug", "QV2-104233"}).exitStatus, 0);
    // Input 15 reads output 0, so 0.000 shows that the 2.5 V written before are gone; pin 2 is low
    // again as well. The first number of each answer is the call's result, the second the value
    // read.
    EXPECT_EQ(CardUser(card, "first read 15 pin-read 2"), std::vector<std::string>({"0", "0 0.000", "0 0"}));
    EXPECT_EQ(StatusText(card), PowerOnStatus());
}

TEST(Panel, ResetGivesThePowerOnState) {
    TestSharedCard card;
    ASSERT_EQ(CardUser(card, "write 0 -2.5 write 1 1 pin-write 5 1"), std::vector<std::string>({"0", "0", "0"}));
    ASSERT_EQ(Quarnsim(card, {"set", "analog 0 constant 3"}).exitStatus, 0);
    ASSERT_EQ(Quarnsim(card, {"set", "trigger never"}).exitStatus, 0);
    // Makes sure that there is something to undo; otherwise the comparisons after reset would pass
    // even if it did nothing.
    ASSERT_NE(StatusText(card), PowerOnStatus());
    const ProgramResult reset = Quarnsim(card, {"reset", "0"});
    EXPECT_EQ(reset.exitStatus, 0) << reset.errors;
    EXPECT_EQ(reset.output + reset.errors, "");
    EXPECT_EQ(Quarnsim(card, {"status", "0"}).output, PowerOnCard(0, "QV2-104233", "QV2 Multi-IO 16/4 (simuliert)"));
    // The trigger was set on both cards and only card 0 has been reset, so card 1 must keep it.
    // The reset without a card then brings back both.
    EXPECT_NE(Quarnsim(card, {"status", "1"}).output.find("trigger never"), std::string::npos)
        << "the other card as it was";
    ASSERT_EQ(Quarnsim(card, {"reset"}).exitStatus, 0);
    EXPECT_EQ(StatusText(card), PowerOnStatus());
}

TEST(Panel, ACardOfItsOwnInTheSettingsIsNoCardToDrive) {
    ProgramRun run;
    run.program = "quarnsim";
    run.scripted = false;
    // Without "device shared" each process simulates a card for itself. The panel could then show
    // just its own, which no other program uses, so it refuses and names the setting that is
    // needed.
    run.settings = "noise 0.1\n";
    run.arguments = {"status"};
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors,
              "quarnsim: the settings (QUARNSIM, QUARNSIM_SETTINGS) give each program a card of its own; add "
              "\"device shared [<name>]\" to share one\n");
    EXPECT_EQ(result.output, "");
}

// An area that a program of another layout (or a damaged one) uses: the
// panel names its fault in English, the process that uses it, and what to
// do.
TEST(Panel, AnAreaInUseThatIsNotUsableIsNamedWithItsFault) {
    const struct {
        const char* fault;
        // A plain function pointer is enough because the lambdas capture nothing. They return
        // void, which ASSERT_EQ needs inside them; a failure there leaves only the lambda, and the
        // test goes on.
        void (*spoil)(DeviceArea& area, const std::string& path);
    } kCases[] = {
        {"corrupt", [](DeviceArea& area, const std::string&) { area.magic.store(0x12345678); }},
        {"of another version", [](DeviceArea& area, const std::string&) { area.layoutVersion.store(9); }},
        {"of the wrong size",
         [](DeviceArea&, const std::string& path) {
             // The file is made larger, not smaller. The process that measures has it mapped, and
             // touching a page cut off the end would kill that process with SIGBUS, while a longer
             // file leaves the mapping usable.
             ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(sizeof(DeviceArea) + 4096)), 0);
         }},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.fault);
        TestSharedCard card;
        // Must attach before the area is spoiled, while it is still valid. It stays alive during
        // status, so there is a process for the message to name.
        HeldMeasurement user(card);  // attached while it measures
        RawArea area(card.Name());
        ASSERT_TRUE(area.Mapped());
        each.spoil(*area, AreaPath(card.Name()));
        const ProgramResult result = Quarnsim(card, {"status"});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.errors, "quarnsim: the shared card " + card.Name() + " is " + each.fault + " and process " +
                                     std::to_string(user.Pid()) + " uses it: end that process, then try again\n");
        EXPECT_EQ(result.output, "");
    }
}

}  // namespace
