// quarnsim <command> [arguments]: status, watch, serve, record, trigger, set,
// unplug, plug, reset. It finds the card as a program does: the user's shared
// card, or the one that "device shared <name>" in QUARNSIM or
// QUARNSIM_SETTINGS names.
// Every input is checked before anything changes, so that bad input changes
// nothing: not even a missing area is made for it.
#include "quarnsim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "device_control.h"
#include "live_screen.h"
#include "record.h"
#include "screen_fit.h"
#include "serve.h"
#include "setting_table.h"
#include "status_view.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;
constexpr unsigned kRedrawMilliseconds = 200;

constexpr char kHelpBeforeSet[] =
    "Usage: quarnsim <command> [arguments]\n"
    "\n"
    "The front panel of the simulated card that the user's programs share.\n"
    "\n"
    "Commands:\n"
    "  status [card]          each card: plugged in or not, who measures, the\n"
    "                         inputs' signals and modes, pins and outputs\n"
    "  watch [card]           the same, redrawn five times a second, with a\n"
    "                         trace of every streamed input; q, ESC or Ctrl-C ends\n"
    "  serve [--port <n>] [card]\n"
    "                         the front panel as a web page on 127.0.0.1: prints\n"
    "                         the address to open; Ctrl-C ends it\n"
    "  record <file> [--seconds <n>] [card]\n"
    "                         the values the measuring program receives, one\n"
    "                         column per input: .wav, .flac (full scale 10 V) or\n"
    "                         .csv (volts); waits for a measurement when none\n"
    "                         runs; ends with it, after n seconds or at Ctrl-C\n"
    "  trigger [card]         the external trigger event, now\n"
    "  set [--card <card>] <setting>\n";
constexpr char kHelpAfterSet[] =
    "  unplug [card]          every call on the card fails with \"card removed\"\n"
    "  plug [card]            the card answers again, in its power-on state\n"
    "  reset [card]           the power-on state: outputs 0 V, pins low, input\n"
    "                         modes 0, the default signals and trigger\n"
    "  help, --help           this text\n"
    "\n"
    "A card is its ID or its serial number; without one a command concerns\n"
    "every card. The card is the user's shared card, or the one that\n"
    "\"device shared <name>\" in QUARNSIM or QUARNSIM_SETTINGS names.\n"
    "\n"
    "Exit status: 0 done, 1 the action failed, 2 bad input.\n";

// What set does, with an example of each signal setting in alphabetical
// order, wrapped as the rest of the help.
std::string SetHelp() {
    constexpr std::size_t kIndent = 25;
    constexpr std::size_t kWidth = 77;
    std::vector<std::string_view> examples;
    for (const SettingEntry& entry : SettingTable()) {
        if (entry.kind == SettingKind::Signal) examples.push_back(entry.example);
    }
    std::sort(examples.begin(), examples.end());
    const std::string indent(kIndent, ' ');
    std::string help;
    std::string line = "a signal setting, at once, e.g.";
    for (std::size_t index = 0; index < examples.size(); ++index) {
        const std::string quoted =
            "\"" + std::string(examples[index]) + "\"" + (index + 1 < examples.size() ? "," : "");
        if (kIndent + line.size() + 1 + quoted.size() > kWidth) {
            help += indent + line + "\n";
            line = quoted;
        } else {
            line += " " + quoted;
        }
    }
    return help + indent + line + "\n";
}

int UsageError(const std::string& what) {
    std::fprintf(stderr, "quarnsim: %s\n", what.c_str());
    return kUsageError;
}

int Failure(const std::string& what) {
    std::fprintf(stderr, "quarnsim: %s\n", what.c_str());
    return kFailed;
}

std::string NoCard(const std::string& word) {
    return "no card \"" + word.substr(0, 40) + "\" (give a card's ID or serial number; see status)";
}

// A time in seconds above 0 (and no longer than a year), nothing else.
bool Seconds(const std::string& text, double& seconds) {
    constexpr double kLongest = 365.0 * 24 * 3600;
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(seconds) && seconds > 0.0 &&
           seconds <= kLongest;
}

void PrintLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int Watch(const DeviceControl& control, std::int32_t cardId) {
    std::string error;
    if (!live_screen::Begin(error)) return Failure(error);
    LiveTraces traces(control);
    StatusViewOptions options;
    options.traces = &traces;
    options.blockCharacters = live_screen::ShowsBlockCharacters();
    do {
        const DeviceStatus status = control.Status();
        traces.Take(status);
        const std::string title = "quarnsim watch: shared card " +
                                  (status.areaName.empty() ? std::string("(the default)") : status.areaName) +
                                  "   q: quit";
        std::vector<CardLines> cards;
        for (const CardStatus& card : status.cards) {
            if (cardId == kAllCards || card.cardId == cardId) {
                cards.push_back({card.cardId, StatusLines(status, card.cardId, options)});
            }
        }
        std::size_t rows = 0, columns = 0;
        live_screen::ScreenSize(rows, columns);
        live_screen::Draw(FittedScreen(title, cards, rows, columns));
    } while (!live_screen::WaitForEnd(kRedrawMilliseconds));
    live_screen::End();
    return kDone;
}

}  // namespace

int RunQuarnsim(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return UsageError("no command given (try quarnsim --help)");
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs((kHelpBeforeSet + SetHelp() + kHelpAfterSet).c_str(), stdout);
        return kDone;
    }
    static const char* const kCommands[] = {"status", "watch",  "serve", "record", "trigger",
                                            "set",    "unplug", "plug",  "reset"};
    bool known = false;
    for (const char* name : kCommands) known = known || command == name;
    if (!known) return UsageError("unknown command \"" + command.substr(0, 40) + "\" (try quarnsim --help)");

    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    std::vector<std::string> cardWords = rest;
    std::string setting;
    if (command == "set") {
        cardWords.clear();
        if (!rest.empty() && rest[0].rfind("--card", 0) == 0) {
            if (rest[0].size() > 7 && rest[0][6] == '=') {
                cardWords.push_back(rest[0].substr(7));
                rest.erase(rest.begin());
            } else if (rest[0] == "--card" && rest.size() > 1) {
                cardWords.push_back(rest[1]);
                rest.erase(rest.begin(), rest.begin() + 2);
            } else {
                return UsageError("--card needs a card's ID or serial number");
            }
        }
        // Several words or one quoted argument: the same setting line.
        for (const std::string& word : rest) setting += (setting.empty() ? "" : " ") + word;
        if (setting.find_first_not_of(" \t") == std::string::npos) {
            return UsageError("set needs a setting, e.g. quarnsim set analog 2 sine 5 1");
        }
    }
    std::string recordPath;  // record's file, its format and time
    RecordFormat recordFormat = RecordFormat::Csv;
    double recordSeconds = 0.0;
    if (command == "record") {
        cardWords.clear();
        for (std::size_t at = 0; at < rest.size(); ++at) {
            const std::string& word = rest[at];
            if (word.rfind("--seconds", 0) == 0) {
                std::string number;
                if (word.size() > 10 && word[9] == '=') {
                    number = word.substr(10);
                } else if (word == "--seconds" && at + 1 < rest.size()) {
                    number = rest[++at];
                }
                if (!Seconds(number, recordSeconds)) {
                    return UsageError("--seconds needs a time in seconds above 0, e.g. --seconds 10");
                }
            } else if (recordPath.empty() && !word.empty() && word[0] != '-') {
                recordPath = word;
            } else {
                cardWords.push_back(word);
            }
        }
        if (recordPath.empty()) return UsageError("record needs a file, e.g. quarnsim record trambo.wav");
        if (!RecordFormatOf(recordPath, recordFormat)) {
            return UsageError("the file's extension names its format, .wav, .flac or .csv: not \"" +
                              recordPath.substr(0, 40) + "\"");
        }
    }
    int port = 0;  // serve's; without one the system chooses
    if (command == "serve" && !cardWords.empty() && cardWords[0].rfind("--port", 0) == 0) {
        std::string number;
        if (cardWords[0].size() > 7 && cardWords[0][6] == '=') {
            number = cardWords[0].substr(7);
            cardWords.erase(cardWords.begin());
        } else if (cardWords[0] == "--port" && cardWords.size() > 1) {
            number = cardWords[1];
            cardWords.erase(cardWords.begin(), cardWords.begin() + 2);
        }
        if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(number) == 0 || std::stoi(number) > 65535) {
            return UsageError("--port needs a port from 1 to 65535");
        }
        port = std::stoi(number);
    }
    for (const std::string& word : cardWords) {
        if (!word.empty() && word[0] == '-') return UsageError("unknown option \"" + word.substr(0, 40) + "\"");
    }
    if (cardWords.size() > 1) return UsageError("one card at most, not \"" + cardWords[0] + " " + cardWords[1] + "\"");
    std::string error;
    if (command == "set" && !DeviceControl::CheckSetting(setting, error)) return UsageError(error);

    std::string areaName;
    if (!DeviceControl::AreaNameFromEnvironment(areaName, error)) return Failure(error);
    // A card that no area can hold is bad input: no area is made for it.
    if (!cardWords.empty() && !DeviceControl::CardMayExist(areaName, cardWords[0])) {
        return UsageError(NoCard(cardWords[0]));
    }
    const std::unique_ptr<DeviceControl> control = DeviceControl::Attach(areaName, error);
    if (control == nullptr) return Failure(error);
    std::int32_t cardId = kAllCards;
    if (!cardWords.empty() && !control->FindCard(cardWords[0], cardId)) return UsageError(NoCard(cardWords[0]));

    if (command == "status") {
        PrintLines(StatusLines(control->Status(), cardId));
        return kDone;
    }
    if (command == "watch") return Watch(*control, cardId);
    if (command == "serve") return Serve(*control, cardId, port);
    if (command == "record") return RecordCommand(*control, cardId, recordPath, recordFormat, recordSeconds);
    bool done = false;
    if (command == "set") done = control->Set(setting, cardId, error);
    if (command == "trigger") done = control->FireTrigger(cardId, error);
    if (command == "unplug") done = control->Unplug(cardId, error);
    if (command == "plug") done = control->Plug(cardId, error);
    if (command == "reset") done = control->Reset(cardId, error);
    return done ? kDone : Failure(error);
}
