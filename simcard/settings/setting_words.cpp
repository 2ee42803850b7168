/*
 * Splits a settings line into words at blanks, tabs and carriage returns, and turns single words
 * into numbers, channels and switches. The words are views into the caller's line, so that text
 * must outlive the LineWords made from it. A parser accepts a word only when the whole of it fits,
 * and otherwise throws a SettingFault with a German message.
 */
#include "setting_words.h"

#include <algorithm>
#include <cmath>

LineWords::LineWords(std::string_view line) : line_(line) {
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos) break;
        // The last word has no blank behind it, so the search gives npos and min turns that into
        // the line's end: "pin 3" gives words from 0 to 3 and from 4 to 5.
        const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
        starts_.push_back(at);
        words_.push_back(line.substr(at, end - at));
        at = end;
    }
}

std::string_view LineWords::TextFrom(std::size_t index) const {
    if (index >= words_.size()) return {};
    const std::string_view rest = line_.substr(starts_[index]);
    // A word starts at this place, so the search from the end finds at least its characters.
    return rest.substr(0, rest.find_last_not_of(" \t\r") + 1);
}

std::string Quoted(std::string_view word) { return "\"" + std::string(word.substr(0, 40)) + "\""; }

std::int32_t ParseAnyInt32(std::string_view word) {
    return ParseInteger<std::int32_t>(word, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max());
}

double ParseNumber(std::string_view word, double low, double high) {
    double value = 0;
    const auto parsed = std::from_chars(word.data(), word.data() + word.size(), value);
    // "1.5V" is refused because parsing stops before the V. from_chars also reads "nan", which
    // would pass both range comparisons, so isfinite has to turn it away.
    if (parsed.ec != std::errc() || parsed.ptr != word.data() + word.size() || !std::isfinite(value) || value < low ||
        value > high) {
        throw SettingFault{"keine Zahl im erlaubten Bereich: " + Quoted(word)};
    }
    return value;
}

int ParseChannel(std::string_view word, int channelCount) { return ParseInteger<int>(word, 0, channelCount - 1); }

bool ParseSwitch(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    throw SettingFault{"erwartet on oder off: " + Quoted(word)};
}

void ExpectWords(const LineWords& words, std::size_t least, std::size_t most) {
    if (words.Count() < least || words.Count() > most) throw SettingFault{"falsche Anzahl Angaben"};
}

std::vector<std::uint32_t> ParseCounts(const LineWords& words, std::size_t from) {
    if (words.Count() <= from) throw SettingFault{"mindestens eine Anzahl fehlt"};
    std::vector<std::uint32_t> counts;
    for (std::size_t index = from; index < words.Count(); ++index) {
        counts.push_back(ParseInteger<std::uint32_t>(words[index], 0, std::numeric_limits<std::uint32_t>::max()));
    }
    return counts;
}
