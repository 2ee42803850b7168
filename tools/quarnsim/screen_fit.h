// The watch's screen in a terminal of any size: what fits of each card, and
// for a card that does not fit whole, a line that says how much is left out,
// so that no card is cut off without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CardLines {
    std::int32_t cardId = 0;
    std::vector<std::string> lines;
};

// The title, then each card's lines (a blank line between cards), within
// the rows; lines wider than the columns are cut, marked with '~'. A card
// that does not fit gives its first lines and "card <id>: <n> lines not
// shown"; every card gets at least that line while the rows allow.
std::vector<std::string> FittedScreen(const std::string& title, const std::vector<CardLines>& cards, std::size_t rows,
                                      std::size_t columns);
