#include "card_stream.h"

#include "device_stream.h"

struct CardStreamReader::Reading {
    explicit Reading(AreaStream& record) : reader(record) {}
    StreamReader reader;
    std::vector<StreamBlock> taken;
};

CardStreamReader::CardStreamReader(AreaStream& record) : reading_(std::make_unique<Reading>(record)) {}

CardStreamReader::~CardStreamReader() = default;

void CardStreamReader::Take(std::vector<StreamedBlock>& blocks, bool& lost) {
    std::vector<StreamBlock>& taken = reading_->taken;
    taken.clear();
    reading_->reader.Take(taken, lost);
    for (StreamBlock& block : taken) {
        blocks.push_back({block.channel, block.measurement, block.firstSample, std::move(block.volts)});
    }
}

// Two values to a word.
std::size_t CardStreamReader::RingValues() { return 2 * static_cast<std::size_t>(kAreaStreamWords); }
