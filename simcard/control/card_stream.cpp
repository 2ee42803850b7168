/*
 * Hands a card's published blocks on from the device layer's StreamReader, hidden behind a private
 * struct.
 */
#include "card_stream.h"

#include "device_stream.h"

struct CardStreamReader::Reading {
    explicit Reading(AreaStream& record) : reader(record) {}
    StreamReader reader;
};

CardStreamReader::CardStreamReader(AreaStream& record) : reading_(std::make_unique<Reading>(record)) {}

// Defaulted here because unique_ptr can delete Reading only where it is complete.
CardStreamReader::~CardStreamReader() = default;

void CardStreamReader::Take(std::vector<StreamBlock>& blocks, bool& lost) {
    blocks.clear();
    reading_->reader.Take(blocks, lost);
}

// Two values to a word.
std::size_t CardStreamReader::RingValues() { return 2 * static_cast<std::size_t>(kAreaStreamWords); }
