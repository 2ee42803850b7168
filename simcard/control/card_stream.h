// The values a measurement on a shared card delivers, as the panel reads
// them: what the measuring program received, published by it while someone
// watches (the device layer's stream). A reader watches from its making on
// and keeps the publication on while it lives; the panel gets one from
// DeviceControl::ReadStream.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "stream_block.h"

struct AreaStream;

class CardStreamReader {
public:
    // The stream in a card's record (or one of a test's own).
    explicit CardStreamReader(AreaStream& record);
    ~CardStreamReader();
    CardStreamReader(const CardStreamReader&) = delete;
    CardStreamReader& operator=(const CardStreamReader&) = delete;

    // The blocks published since the last call, oldest first, in place of
    // what blocks held: a reader that takes for hours into one vector keeps
    // only the newest blocks, in the room of the largest take. lost: values
    // were overwritten before this reader came to them (it fell behind by
    // more than the ring holds); it goes on with the oldest whole block left.
    void Take(std::vector<StreamBlock>& blocks, bool& lost);

    // How many values the stream's ring holds: what a reader may fall
    // behind by before it loses some.
    static std::size_t RingValues();

private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};
