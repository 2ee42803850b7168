/*
 * Folds a rising channel list into text in one pass, run by run: 0, 1, 2, 5 gives "0-2, 5", and 3,
 * 4 gives "3-4".
 */
#include "channel_ranges.h"

std::string ChannelRangesText(const std::vector<int>& channels) {
    std::string text;
    for (std::size_t at = 0; at < channels.size();) {
        std::size_t last = at;
        while (last + 1 < channels.size() && channels[last + 1] == channels[last] + 1) ++last;
        if (!text.empty()) text += ", ";
        text += std::to_string(channels[at]);
        if (last > at) text += "-" + std::to_string(channels[last]);
        at = last + 1;
    }
    return text;
}
