/*
 * Walks one index over the words; the taking methods move it forward and do not check for the end
 * first, so callers ask Done or AtOption before.
 */
#include "option_reader.h"

#include <utility>

OptionReader::OptionReader(std::vector<std::string> words) : words_(std::move(words)) {}

bool OptionReader::AtOption(std::string_view name) const {
    return !Done() && std::string_view(words_[next_]).substr(0, name.size()) == name;
}

bool OptionReader::TakeOption(std::string_view name, std::string& value) {
    const std::string word = TakeWord();
    // The value must have at least one character: "--seconds=5" gives "5", "--seconds=" gives
    // none.
    if (word.size() > name.size() + 1 && word[name.size()] == '=') {
        value = word.substr(name.size() + 1);
        return true;
    }
    if (word == name && !Done()) {
        value = TakeWord();
        return true;
    }
    return false;
}

std::string OptionReader::TakeWord() { return words_[next_++]; }

std::vector<std::string> OptionReader::TakeRest() {
    std::vector<std::string> rest(words_.begin() + static_cast<std::ptrdiff_t>(next_), words_.end());
    next_ = words_.size();
    return rest;
}
