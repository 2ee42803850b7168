// Keyboard events, screen and pauses on the Windows console. Every call takes
// the standard handle afresh and ignores what the console call reports.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "console_platform.h"

namespace platform {
namespace {

HANDLE StandardInput() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE StandardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

bool GetNumberOfInputEvents(std::uint32_t& eventCount) {
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(StandardInput(), &count)) return false;
    eventCount = count;
    return true;
}

void ReadInputRecord(InputRecord& record, std::uint32_t& recordsRead) {
    INPUT_RECORD event{};
    DWORD count = 0;
    ReadConsoleInputA(StandardInput(), &event, 1, &count);
    recordsRead = count;
    if (count == 0) return;
    record = InputRecord{};
    if (event.EventType != KEY_EVENT) return;
    const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
    record.isKeyEvent = true;
    record.keyDown = key.bKeyDown != FALSE;
    record.character = key.uChar.AsciiChar;
    // Windows gives ESC its character 27; Wine's console, reading a Unix
    // terminal, leaves it at 0.
    if (record.character == 0 && key.wVirtualKeyCode == VK_ESCAPE) record.character = 27;
}

void FlushInputEvents() { FlushConsoleInputBuffer(StandardInput()); }

void FillOutputCharacterFromTopLeft(char character, std::uint32_t cellCount) {
    FlushOutput();  // what was written before goes to the screen before it is blanked
    DWORD cellsWritten = 0;
    FillConsoleOutputCharacterA(StandardOutput(), character, cellCount, COORD{0, 0}, &cellsWritten);
}

void SetCursorPosition(int column, int row) {
    FlushOutput();
    SetConsoleCursorPosition(StandardOutput(), COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)});
}

void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

void BeforeReadingInput(bool) {}

}  // namespace platform
