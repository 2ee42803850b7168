/*
 * Stands in for the device library at link time: both entry points answer from one shared state,
 * which tests fill beforehand and inspect afterwards.
 */
#include "fake_device_library.h"

#include <cstring>

#include "quarnv2dll.h"

namespace fake_library {
namespace {
State state;
}  // namespace

State& Reset() {
    // Assigning in place keeps the address, so pointers from earlier resets stay valid.
    state = State();
    return state;
}

State& Current() { return state; }

}  // namespace fake_library

extern "C" int32_t QUARNV2_CALL GetErrorDescription(int32_t cardId, int32_t errorCode, char* description) {
    auto& state = fake_library::Current();
    ++state.descriptionCalls;
    state.cardId = cardId;
    state.errorCode = errorCode;
    // Must precede the copy below, which overwrites the caller's fill.
    state.bufferOnEntry.assign(description, QUARNV2_DESCRIPTION_SIZE);
    if (state.writesDescription) std::memcpy(description, state.description.data(), state.description.size());
    return 0;
}

extern "C" const char* QUARNV2_CALL GetSerialNumber(int32_t) { return fake_library::Current().serialNumber; }
