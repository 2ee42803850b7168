// quarnsim <command> [arguments], the commands of panel_commands.h. It finds
// the card as a program does: the user's shared card, or the one that
// "device shared <name>" in QUARNSIM or QUARNSIM_SETTINGS names.
// Every input is checked before anything changes, so that bad input changes
// nothing: not even a missing area is made for it.
#include "quarnsim.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "device_control.h"
#include "live_screen.h"
#include "panel_commands.h"
#include "record.h"
#include "screen_fit.h"
#include "serve.h"
#include "status_view.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;
constexpr unsigned kRedrawMilliseconds = 200;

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
    const PanelCommandEntry* entry = CommandLineCommand(arguments[0]);
    if (entry == nullptr) {
        return UsageError("unknown command \"" + arguments[0].substr(0, 40) + "\" (try quarnsim --help)");
    }
    const PanelCommand command = entry->command;
    if (command == PanelCommand::Help) {
        std::fputs(PanelHelp().c_str(), stdout);
        return kDone;
    }

    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    std::vector<std::string> cardWords = rest;
    std::string setting;
    if (command == PanelCommand::Set) {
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
    if (command == PanelCommand::Record) {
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
    if (command == PanelCommand::Serve && !cardWords.empty() && cardWords[0].rfind("--port", 0) == 0) {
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
    if (command == PanelCommand::Set && !DeviceControl::CheckSetting(setting, error)) return UsageError(error);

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

    bool done = false;
    switch (command) {
        case PanelCommand::Status: PrintLines(StatusLines(control->Status(), cardId)); return kDone;
        case PanelCommand::Watch: return Watch(*control, cardId);
        case PanelCommand::Serve: return Serve(*control, cardId, port);
        case PanelCommand::Record: return RecordCommand(*control, cardId, recordPath, recordFormat, recordSeconds);
        case PanelCommand::Set: done = control->Set(setting, cardId, error); break;
        case PanelCommand::Trigger: done = control->FireTrigger(cardId, error); break;
        case PanelCommand::Unplug: done = control->Unplug(cardId, error); break;
        case PanelCommand::Plug: done = control->Plug(cardId, error); break;
        case PanelCommand::Reset: done = control->Reset(cardId, error); break;
        // The page's alone, and help, answered above.
        case PanelCommand::Pin:
        case PanelCommand::Output:
        case PanelCommand::Help: error = "not a command of the command line"; break;
    }
    return done ? kDone : Failure(error);
}
