// The words of one settings line and what the settings' readers make of
// them: numbers within their ranges, channels, switches. A word that does not
// fit throws a SettingFault whose message says what was expected.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

struct SettingFault {
    std::string message;
};

// The words of one settings line, and the line's text behind a given word.
class LineWords {
public:
    explicit LineWords(std::string_view line);
    std::size_t Count() const { return words_.size(); }
    std::string_view operator[](std::size_t index) const { return words_[index]; }
    // The line from word index on, as written, without trailing blanks.
    std::string_view TextFrom(std::size_t index) const;

private:
    std::string_view line_;
    std::vector<std::string_view> words_;
    std::vector<std::size_t> starts_;
};

// A word as an error message quotes it: its first 40 characters.
std::string Quoted(std::string_view word);

template <typename Integer>
Integer ParseInteger(std::string_view word, Integer low, Integer high) {
    Integer value{};
    const auto parsed = std::from_chars(word.data(), word.data() + word.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != word.data() + word.size() || value < low || value > high) {
        throw SettingFault{"keine ganze Zahl von " + std::to_string(low) + " bis " + std::to_string(high) + ": " +
                           Quoted(word)};
    }
    return value;
}

// Any 32-bit number: an error number, a state, a counter's value.
std::int32_t ParseAnyInt32(std::string_view word);
double ParseNumber(std::string_view word, double low, double high);
// A channel from 0 to channelCount - 1.
int ParseChannel(std::string_view word, int channelCount);
bool ParseSwitch(std::string_view word);

// The line has from least to most words.
void ExpectWords(const LineWords& words, std::size_t least, std::size_t most);
constexpr std::size_t kAnyNumberOfWords = std::numeric_limits<std::size_t>::max();

// The counts from word from on, at least one.
std::vector<std::uint32_t> ParseCounts(const LineWords& words, std::size_t from);
