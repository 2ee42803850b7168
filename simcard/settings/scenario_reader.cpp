// The scenario: results that a test scripts in place of the card's own.
#include <limits>
#include <map>

#include "setting_readers.h"

namespace {

// Reads three forms into a first and a last use: "3" gives 3 to 3, "2-5" gives 2 to 5, and "3+"
// gives 3 to the largest 64-bit number. Uses count from 1, so 0 lies below the limit handed to the
// parser.
UseRange ParseUses(std::string_view word) {
    constexpr std::uint64_t kLastUse = std::numeric_limits<std::uint64_t>::max();
    UseRange uses;
    if (!word.empty() && word.back() == '+') {
        uses.first = ParseInteger<std::uint64_t>(word.substr(0, word.size() - 1), 1, kLastUse);
        uses.last = kLastUse;
        return uses;
    }
    const std::size_t dash = word.find('-');
    // Without a dash, find returns npos and substr(0, npos) is the whole word, so a single number
    // needs no branch of its own here.
    uses.first = ParseInteger<std::uint64_t>(word.substr(0, dash), 1, kLastUse);
    // The first use is the lower limit for the last, so a range cannot run backwards: "5-2" is out
    // of range, while "5-5" means the same as "5".
    uses.last = dash == std::string_view::npos
                    ? uses.first
                    : ParseInteger<std::uint64_t>(word.substr(dash + 1), uses.first, kLastUse);
    return uses;
}

}  // namespace

namespace scenario_settings {

void ReadFail(const LineWords& words, SettingsBeingRead& reading) {
    ExpectWords(words, 4, 4);
    ScriptedFailure failure;
    if (!FunctionByName(words[1], failure.function)) throw SettingFault{"unbekannte Funktion " + Quoted(words[1])};
    failure.uses = ParseUses(words[2]);
    failure.code = ParseAnyInt32(words[3]);
    // Added only once all words have been read, so a faulty line leaves no half-filled failure.
    // The order of the lines matters, because ScriptedResult takes the first that fits.
    reading.settings.failures.push_back(failure);
}

void ReadReady(const LineWords& words, SettingsBeingRead& reading) {
    ExpectWords(words, 3, kAnyNumberOfWords);
    if (words[1] == "AD") {
        // A second "ready AD" line replaces the counts of the first and does not extend them; the
        // CT counts are not touched by it.
        reading.settings.analogReadyCounts = ParseCounts(words, 2);
    } else if (words[1] == "CT") {
        reading.settings.counterReadyCounts = ParseCounts(words, 2);
    } else {
        throw SettingFault{"erwartet AD oder CT: " + Quoted(words[1])};
    }
}

void ReadDeliver(const LineWords& words, SettingsBeingRead& reading) {
    SimulationSettings& settings = reading.settings;
    ExpectWords(words, 3, kAnyNumberOfWords);
    // Each word leads to the settings' own script, so the counts parsed below are written straight
    // to the one that was named.
    const std::map<std::string_view, CountScript*> scripts = {
        {"AD", &settings.analogDeliveredCounts},
        {"CT", &settings.counterDeliveredCounts},
        {"TTL", &settings.ttlDeliveredCounts},
        {"FFT", &settings.spectrumDeliveredCounts},
    };
    const auto script = scripts.find(words[1]);
    if (script == scripts.end()) throw SettingFault{"erwartet AD, CT, TTL oder FFT: " + Quoted(words[1])};
    *script->second = ParseCounts(words, 2);
}

void ReadSpectrum(const LineWords& words, SettingsBeingRead& reading) {
    std::vector<double>& values = reading.settings.spectrumValues;
    ExpectWords(words, 3, kAnyNumberOfWords);
    if (words[1] != "values") throw SettingFault{"erwartet values: " + Quoted(words[1])};
    // Cleared after the check of the word, so a line without "values" leaves earlier magnitudes
    // alone, and a valid one replaces them.
    values.clear();
    for (std::size_t index = 2; index < words.Count(); ++index) {
        values.push_back(ParseNumber(words[index], -1e300, 1e300));
    }
}

void ReadDescribe(const LineWords& words, SettingsBeingRead& reading) {
    // Two words are enough, so a code without any text passes this check.
    ExpectWords(words, 2, kAnyNumberOfWords);
    const std::int32_t code = ParseAnyInt32(words[1]);
    const std::string_view text = words.TextFrom(2);
    // size() counts bytes, so an umlaut in UTF-8 counts as two. A text of exactly
    // kLongestDescription bytes is still taken.
    if (text.size() > kLongestDescription) {
        throw SettingFault{"Beschreibung laenger als " + std::to_string(kLongestDescription) + " Zeichen"};
    }
    // Lines for the same code pile up here; ScriptedDescription searches to the end, so the latest
    // one counts.
    reading.settings.descriptions.emplace_back(code, std::string(text));
}

void ReadDescriptions(const LineWords& words, SettingsBeingRead& reading) {
    DescriptionMode& mode = reading.settings.descriptionMode;
    ExpectWords(words, 2, 2);
    if (words[1] == "normal") {
        mode = DescriptionMode::Normal;
    } else if (words[1] == "none") {
        mode = DescriptionMode::None;
    } else if (words[1] == "unterminated") {
        mode = DescriptionMode::Unterminated;
    } else {
        // The mode keeps its earlier value when the word is none of the three.
        throw SettingFault{"erwartet normal, none oder unterminated: " + Quoted(words[1])};
    }
}

}  // namespace scenario_settings
