#include "keyboard.h"

#include <cstdint>

#include "console_platform.h"

bool TakeKeyPress(char& keyCharacter) {
    std::uint32_t eventCount = 0;
    platform::GetNumberOfInputEvents(eventCount);  // a failed query leaves the count at 0
    if (eventCount == 0) return false;

    platform::InputRecord record;
    std::uint32_t recordsRead = 0;
    platform::ReadInputRecord(record, recordsRead);
    if (recordsRead == 0) return false;

    if (record.isKeyEvent && record.keyDown) {
        keyCharacter = record.character;
        return true;
    }
    // A key release (or any other event): whatever is pending goes with it,
    // so a key press is reported once and the input never piles up.
    platform::FlushInputEvents();
    return false;
}
