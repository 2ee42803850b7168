// The values a measurement on a shared card delivers, as the panel reads
// them: what the measuring program received, published by it while someone
// watches (the device layer's stream). A reader watches from its making on
// and keeps the publication on while it lives; the panel gets one from
// DeviceControl::ReadStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AreaStream;

// One read's volts of one channel, as the measuring program received them.
struct StreamedBlock {
    int channel = 0;
    std::uint8_t measurement = 0;  // the low byte of MeasurementStatus::number
    std::uint64_t firstSample = 0;
    std::vector<double> volts;
};

class CardStreamReader {
public:
    // The stream in a card's record (or one of a test's own).
    explicit CardStreamReader(AreaStream& record);
    ~CardStreamReader();
    CardStreamReader(const CardStreamReader&) = delete;
    CardStreamReader& operator=(const CardStreamReader&) = delete;

    // Adds the blocks published since the last call, oldest first. lost:
    // values were overwritten before this reader came to them (it fell
    // behind by more than the ring holds); it goes on with the oldest whole
    // block left.
    void Take(std::vector<StreamedBlock>& blocks, bool& lost);

    // How many values the stream's ring holds: what a reader may fall
    // behind by before it loses some.
    static std::size_t RingValues();

private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};
