/*
 * Turns the argument words into a CommandLine, or into one usage error. ParseCommandLine looks up
 * the command and hands the remaining words to the parser for set, record or serve; for other
 * commands they all count as card words. What those parsers do not claim goes through cardWords to
 * ParseCard, which refuses options and a second card. The setting line of set is checked last,
 * once the rest has parsed.
 */
#include "command_line.h"

#include <cmath>
#include <cstdlib>

#include "device_control.h"
#include "option_reader.h"

namespace {

// A time in seconds above 0 (and no longer than a year), nothing else.
bool Seconds(const std::string& text, double& seconds) {
    constexpr double kLongest = 365.0 * 24 * 3600;
    char* end = nullptr;
    // The end pointer must reach the end of the text, so "10s" fails. strtod also reads "inf" and
    // "nan", which isfinite refuses. The result is written even on failure, so callers may use it
    // only after true.
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(seconds) && seconds > 0.0 &&
           seconds <= kLongest;
}

// A port from 1 to 65535 in decimal digits alone.
bool Port(const std::string& text, int& port) {
    constexpr std::size_t kLongest = 5;
    constexpr int kHighest = 65535;
    // Five digits at most keep std::stoi within int, so it cannot throw. "70000" passes here and
    // fails the range check below, while "00080" gives 80.
    if (text.empty() || text.size() > kLongest || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(text);
    return port != 0 && port <= kHighest;
}

// set [--card <card>] <setting words>: the words after the card are one
// setting line, as one quoted argument is.
bool ParseSet(OptionReader& words, CommandLine& line, std::vector<std::string>& cardWords, std::string& error) {
    // --card counts only before the setting; later words all go into the setting line as they
    // stand.
    if (words.AtOption("--card")) {
        std::string card;
        if (!words.TakeOption("--card", card)) {
            error = "--card needs a card's ID or serial number";
            return false;
        }
        cardWords.push_back(card);
    }
    // The words analog, 2, sine, 5 and 1 become "analog 2 sine 5 1".
    for (const std::string& word : words.TakeRest()) line.setting += (line.setting.empty() ? "" : " ") + word;
    if (line.setting.find_first_not_of(" \t") == std::string::npos) {
        error = "set needs a setting, e.g. quarnsim set analog 2 sine 5 1";
        return false;
    }
    return true;
}

// record <file> [--seconds <s>] [card], in any order: the first word that is
// no option is the file.
bool ParseRecord(OptionReader& words, CommandLine& line, std::vector<std::string>& cardWords, std::string& error) {
    while (!words.Done()) {
        if (words.AtOption("--seconds")) {
            std::string number;
            if (!words.TakeOption("--seconds", number) || !Seconds(number, line.recordSeconds)) {
                error = "--seconds needs a time in seconds above 0, e.g. --seconds 10";
                return false;
            }
            continue;
        }
        std::string word = words.TakeWord();
        // With "trambo.wav 123" the first word becomes the file and the second a card word. A word
        // such as "-x" also lands among the card words, where ParseCard reports it as an unknown
        // option.
        if (line.recordPath.empty() && !word.empty() && word[0] != '-') {
            line.recordPath = std::move(word);
        } else {
            cardWords.push_back(std::move(word));
        }
    }
    if (line.recordPath.empty()) {
        error = "record needs a file, e.g. quarnsim record trambo.wav";
        return false;
    }
    if (!RecordFormatOf(line.recordPath, line.recordFormat)) {
        error =
            "the file's extension names its format, .wav, .flac or .csv: not \"" + line.recordPath.substr(0, 40) + "\"";
        return false;
    }
    return true;
}

// serve [--port <port>] [card]: the port first.
bool ParseServe(OptionReader& words, CommandLine& line, std::vector<std::string>& cardWords, std::string& error) {
    if (words.AtOption("--port")) {
        std::string number;
        if (!words.TakeOption("--port", number) || !Port(number, line.port)) {
            error = "--port needs a port from 1 to 65535";
            return false;
        }
    }
    // A --port after the card is not read as the port: it stays among these words, and ParseCard
    // refuses it.
    cardWords = words.TakeRest();
    return true;
}

// What is left is the card, one at most; any other option is unknown.
bool ParseCard(const std::vector<std::string>& cardWords, CommandLine& line, std::string& error) {
    // Options are looked for before the words are counted, so a mistyped option is named as such
    // and not reported as a second card.
    for (const std::string& word : cardWords) {
        if (!word.empty() && word[0] == '-') {
            error = "unknown option \"" + word.substr(0, 40) + "\"";
            return false;
        }
    }
    if (cardWords.size() > 1) {
        error = "one card at most, not \"" + cardWords[0] + " " + cardWords[1] + "\"";
        return false;
    }
    if (!cardWords.empty()) line.card = cardWords[0];
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line, std::string& usageError) {
    // Starting from the defaults keeps values of an earlier call from leaking in. After false,
    // line may be partly filled and is not to be used.
    line = CommandLine();
    if (arguments.empty()) {
        usageError = "no command given (try quarnsim --help)";
        return false;
    }
    const PanelCommandEntry* entry = CommandLineCommand(arguments[0]);
    if (entry == nullptr) {
        usageError = "unknown command \"" + arguments[0].substr(0, 40) + "\" (try quarnsim --help)";
        return false;
    }
    line.command = entry->command;
    if (line.command == PanelCommand::Help) return true;

    OptionReader words(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    std::vector<std::string> cardWords;
    bool parsed = true;
    // Without a default label, compilers that warn about unhandled enumerators will point here
    // when a command is added.
    switch (line.command) {
        case PanelCommand::Set: parsed = ParseSet(words, line, cardWords, usageError); break;
        case PanelCommand::Record: parsed = ParseRecord(words, line, cardWords, usageError); break;
        case PanelCommand::Serve: parsed = ParseServe(words, line, cardWords, usageError); break;
        case PanelCommand::Status:
        case PanelCommand::Watch:
        case PanelCommand::Trigger:
        case PanelCommand::Unplug:
        case PanelCommand::Plug:
        case PanelCommand::Reset:
        case PanelCommand::Pin:
        case PanelCommand::Output:
        case PanelCommand::Help: cardWords = words.TakeRest(); break;
    }
    // The || stops at the first failure, so ParseCard cannot overwrite the error of the command's
    // own parser.
    if (!parsed || !ParseCard(cardWords, line, usageError)) return false;
    return line.command != PanelCommand::Set || DeviceControl::CheckSetting(line.setting, usageError);
}
