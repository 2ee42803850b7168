// The two library functions that the shared routines call, played by the
// tests: what GetErrorDescription writes, and what GetSerialNumber returns.
#pragma once

#include <cstdint>
#include <string>

namespace fake_library {

struct State {
    // Bytes GetErrorDescription writes at the start of the buffer (none: writes nothing).
    std::string description;
    bool writesDescription = true;
    // What the buffer held when the library got it, and the arguments.
    std::string bufferOnEntry;
    std::int32_t cardId = 0;
    std::int32_t errorCode = 0;
    int descriptionCalls = 0;
    const char* serialNumber = "QV2-000001";
};

State& Reset();
State& Current();

}  // namespace fake_library
