#include "scenario_support.h"

const char kBanner[] = "Verwende Karte mit ID 0.\r\nSerial Number : QV2-104233\r\n";
const char kEscNotice[] = "Sie haben <ESC> gedrueckt.\r\n";
const char kFinishPrompt[] = "\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n";

std::string ScriptedCard(const std::string& settings) { return "clock virtual 1000\nnoise 0\n" + settings; }

std::string ErrorReport(int errorNumber, const std::string& description) {
    return "Fehlernummer:  " + std::to_string(errorNumber) + "\r\nBeschreibung: " + description +
           "\r\n(Bitte <Enter> druecken...)\r\n";
}

std::vector<std::string> FailedCall(const std::string& call, int cardId, int errorNumber,
                                    const std::string& description) {
    return {call + " = " + std::to_string(errorNumber),
            "GetErrorDescription(" + std::to_string(cardId) + ", " + std::to_string(errorNumber) + ", &) = 0 [\"" +
                description + "\"]"};
}

void Append(std::vector<std::string>& trace, const std::vector<std::string>& lines) {
    trace.insert(trace.end(), lines.begin(), lines.end());
}

std::string VisibleLastLine(const std::string& output) {
    const std::size_t lineFeed = output.rfind('\n');
    std::string line;
    std::size_t column = 0;
    for (std::size_t at = lineFeed == std::string::npos ? 0 : lineFeed + 1; at < output.size(); ++at) {
        if (output[at] == '\r') {
            column = 0;
            continue;
        }
        if (column < line.size()) {
            line[column] = output[at];
        } else {
            line += output[at];
        }
        ++column;
    }
    return line;
}
