/*
 * Fits the cards' lines into a given number of rows, then cuts each line to the columns. Cards are
 * placed in order, and each may use only what is left after one row is set aside for every later
 * card. A card too long for its share ends in a notice that counts its missing lines.
 */
#include "screen_fit.h"

#include "status_view.h"

namespace {

// A width of 0 means no limit. The cut falls only where a character starts, so no UTF-8 sequence
// is split: "abcdef" in 4 columns gives "abc~".
std::string CutToColumns(const std::string& line, std::size_t columns) {
    if (columns == 0 || ScreenColumns(line) <= columns) return line;
    std::string cut;
    std::size_t taken = 0;
    for (const char byte : line) {
        if ((static_cast<unsigned char>(byte) & 0xc0) != 0x80) {
            if (taken + 1 == columns) break;
            ++taken;
        }
        cut += byte;
    }
    return cut + "~";
}

}  // namespace

std::vector<std::string> FittedScreen(const std::string& title, const std::vector<CardLines>& cards, std::size_t rows,
                                      std::size_t columns) {
    std::vector<std::string> screen = {title};
    for (std::size_t index = 0; index < cards.size(); ++index) {
        std::vector<std::string> block = cards[index].lines;
        if (index > 0) block.insert(block.begin(), std::string());
        const std::size_t laterCards = cards.size() - index - 1;
        // Room for this card, keeping a line for each card after it.
        const std::size_t left = rows > screen.size() ? rows - screen.size() : 0;
        // With 10 rows, the title placed and two cards, the first gets 9 - 1 = 8. When rows are
        // too scarce to reserve, each card gets one until none is left, and the rest are dropped.
        const std::size_t room = left > laterCards ? left - laterCards : (left > 0 ? 1 : 0);
        if (block.size() <= room) {
            screen.insert(screen.end(), block.begin(), block.end());
            continue;
        }
        if (room == 0) break;
        const std::size_t shown = room - 1;
        screen.insert(screen.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(shown));
        // The blank line before a later card is not one of its own: of 10 lines with room for 4,
        // the screen takes the blank, 2 lines and the notice, so 8 are hidden.
        const std::size_t hidden = cards[index].lines.size() - (shown > 0 && index > 0 ? shown - 1 : shown);
        screen.push_back("card " + std::to_string(cards[index].cardId) + ": " + std::to_string(hidden) +
                         (hidden == 1 ? " line" : " lines") + " not shown");
    }
    for (std::string& line : screen) line = CutToColumns(line, columns);
    return screen;
}
