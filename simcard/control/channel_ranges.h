// Channels as a person reads them in the panel's views: each run of
// consecutive numbers as its first and last.
#pragma once

#include <string>
#include <vector>

// "0-3", "0, 2, 5-7", "" for none; the channels in rising order.
std::string ChannelRangesText(const std::vector<int>& channels);
