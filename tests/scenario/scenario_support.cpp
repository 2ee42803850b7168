/*
 * Builds both ends of a scenario test: the settings lines that go into a run, and the output and
 * trace expected back. The functions keep no state. A test joins the pieces in the order the
 * program should produce them, so each text brings its own line ends and each trace piece is a
 * list of whole lines.
 */
#include "scenario_support.h"

const char kBanner[] = "Verwende Karte mit ID 0.\r\nSerial Number : QV2-104233\r\n";
const char kEscNotice[] = "Sie haben <ESC> gedrueckt.\r\n";
const char kFinishPrompt[] = "\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n";

std::string ScriptedCard(const std::string& settings) { return "clock virtual 1000\nnoise 0\n" + settings; }

std::string ErrorReport(int errorNumber, const std::string& description) {
    return "Fehlernummer:  " + std::to_string(errorNumber) + "\r\nBeschreibung: " + description +
           "\r\n(Bitte <Enter> druecken...)\r\n";
}

std::vector<std::string> OpeningCalls() { return {"GetFirstDevice() = 0", "GetSerialNumber(0) = \"QV2-104233\""}; }

std::vector<std::string> FailedCall(const std::string& call, int cardId, int errorNumber,
                                    const std::string& description) {
    return {call + " = " + std::to_string(errorNumber), "GetErrorDescription(" + std::to_string(cardId) + ", " +
                                                            std::to_string(errorNumber) + ", &) = 0 [\"" + description +
                                                            "\"]"};
}

std::string FailureOf(const std::vector<std::string>& calls, std::size_t index, int code) {
    // An index past the list throws here, before the unchecked accesses below.
    const std::string function = calls.at(index).substr(0, calls[index].find('('));
    std::size_t use = 0;
    for (std::size_t at = 0; at <= index; ++at) {
        // The parenthesis keeps a function whose name merely begins the same from being counted.
        if (calls[at].rfind(function + "(", 0) == 0) ++use;
    }
    return "fail " + function + " " + std::to_string(use) + " " + std::to_string(code) + "\n";
}

std::vector<std::string> Succeeded(const std::vector<std::string>& calls) {
    std::vector<std::string> traced;
    for (const std::string& call : calls) traced.push_back(call + " = 0");
    return traced;
}

void Append(std::vector<std::string>& trace, const std::vector<std::string>& lines) {
    // The lines must not be the trace itself, as insert does not allow a range from its own
    // vector.
    trace.insert(trace.end(), lines.begin(), lines.end());
}

std::string VisibleLastLine(const std::string& output) {
    const std::size_t lineFeed = output.rfind('\n');
    std::string line;
    std::size_t column = 0;
    // Starts behind the last line feed, so output ending in one gives an empty line.
    for (std::size_t at = lineFeed == std::string::npos ? 0 : lineFeed + 1; at < output.size(); ++at) {
        if (output[at] == '\r') {
            column = 0;
            continue;
        }
        // Overwrites what is there and appends beyond it: "abc\rXY" becomes "XYc".
        if (column < line.size()) {
            line[column] = output[at];
        } else {
            line += output[at];
        }
        ++column;
    }
    return line;
}
