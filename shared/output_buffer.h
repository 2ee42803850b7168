// Standard output as the programs write it: bytes are collected until a
// flush, which writes them whole, in as many writes as the platform needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class OutputBuffer {
public:
    // Writes up to size bytes of data; returns how many, or -1 with errno set
    // when the write failed.
    using ChunkWriter = std::ptrdiff_t (*)(const char* data, std::size_t size);

    explicit OutputBuffer(ChunkWriter writeChunk) : writeChunk_(writeChunk) {}

    void Append(std::string_view bytes) { pending_.append(bytes); }
    // A write interrupted by a signal is tried again; one that fails ends the
    // program through EndAfterConsoleFailure, with what was collected dropped.
    void Flush();

private:
    ChunkWriter writeChunk_;
    std::string pending_;
};
