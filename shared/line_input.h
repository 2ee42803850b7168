// Standard input as the programs read it: one character, or one line of any
// length. The platform reads it in chunks; what a chunk brings beyond the
// character or line asked for waits here for the next read.
#pragma once

#include <cstddef>
#include <string>

class LineInput {
public:
    // Reads up to capacity bytes into buffer, waiting for at least one;
    // returns how many, 0 at the end of input. A failed read does not return.
    using ChunkReader = std::size_t (*)(char* buffer, std::size_t capacity);

    explicit LineInput(ChunkReader readChunk) : readChunk_(readChunk) {}

    // False at the end of input.
    bool ReadCharacter(char& character);
    // The line without its line end (LF, or CR LF); false at the end of input
    // when nothing was read. A last line without a line end counts as a line.
    bool ReadLine(std::string& line);

private:
    bool ReadMore();

    ChunkReader readChunk_;
    std::string pending_;
    std::size_t start_ = 0;  // the first byte of pending_ not yet taken
    bool ended_ = false;
};
