// The words of a command line after the command's name, read in turn: an
// option as "--name value" or "--name=value", and the words that are none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class OptionReader {
public:
    explicit OptionReader(std::vector<std::string> words);

    bool Done() const { return next_ == words_.size(); }

    // Whether the next word is the option of that name ("--seconds"). A word
    // that only begins with the name ("--seconds=", "--secondsx") is the
    // option too, one without a value, so that a slip is refused as that
    // option's fault and not taken for something else.
    bool AtOption(std::string_view name) const;
    // Takes the option at the reader and its value: what follows "=" in the
    // same word (not empty), or the next word, whatever it is. False when it
    // has none; the option's word is taken all the same.
    bool TakeOption(std::string_view name, std::string& value);
    // Takes the next word as it is.
    std::string TakeWord();
    // Takes every word left.
    std::vector<std::string> TakeRest();

private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};
