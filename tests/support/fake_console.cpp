/*
 * Stands in for the console with one in-memory state that the fake_console helpers and the
 * platform functions share. Output collects as pending text until a flush, input and events are
 * consumed from the front of what a test has put there, and screen, cursor and sleeps are only
 * recorded. A test calls Reset before the code under test and inspects the state afterwards.
 */
#include "fake_console.h"

namespace fake_console {
namespace {
State state;
}  // namespace

// Assigns into the one shared object, so references from earlier calls stay valid and see the
// fresh state.
State& Reset() {
    state = State();
    state.screen.fill(std::string(kScreenColumns, '.'));
    return state;
}

State& Current() { return state; }

platform::InputRecord KeyDown(char character) { return {true, true, character}; }
platform::InputRecord KeyUp(char character) { return {true, false, character}; }
platform::InputRecord MouseEvent() { return {false, false, 0}; }

}  // namespace fake_console

namespace platform {

using fake_console::state;

void StartConsoleSession() {}

void WriteOutput(std::string_view bytes) { state.pendingOutput.append(bytes); }

// A flush with nothing pending still adds an empty entry, so the list counts the calls too.
void FlushOutput() {
    state.output += state.pendingOutput;
    state.flushes.push_back(state.pendingOutput);
    state.pendingOutput.clear();
}

bool ReadInputCharacter(char& character) {
    if (state.input.empty()) return false;
    character = state.input[0];
    state.input.erase(0, 1);
    return true;
}

// With "5\nq" waiting it gives "5" and leaves "q"; a last line without a newline is taken whole.
bool ReadInputLine(std::string& line) {
    if (state.input.empty()) return false;
    const std::size_t end = state.input.find('\n');
    line = state.input.substr(0, end);
    state.input.erase(0, end == std::string::npos ? std::string::npos : end + 1);
    return true;
}

std::string ReadDecimalSeparator() { return state.decimalSeparator; }

bool GetNumberOfInputEvents(std::uint32_t& eventCount) {
    if (!state.inputIsConsole) return false;
    eventCount = static_cast<std::uint32_t>(state.events.size());
    return true;
}

void ReadInputRecord(InputRecord& record, std::uint32_t& recordsRead) {
    recordsRead = 0;
    if (state.events.empty()) return;
    record = state.events.front();
    state.events.pop_front();
    recordsRead = 1;
}

void FlushInputEvents() {
    state.events.clear();
    ++state.flushedEventCalls;
}

// Runs on from row to row: cell 85 is row 1, column 5, and cells from 2000 on are dropped. It
// overwrites existing characters, so the rows must have been filled by Reset.
void FillOutputCharacterFromTopLeft(char character, std::uint32_t cellCount) {
    for (std::uint32_t cell = 0; cell < cellCount && cell / fake_console::kScreenColumns < fake_console::kScreenRows;
         ++cell) {
        state.screen[cell / fake_console::kScreenColumns][cell % fake_console::kScreenColumns] = character;
    }
}

void SetCursorPosition(int column, int row) {
    state.cursorColumn = column;
    state.cursorRow = row;
}

void Sleep(std::uint32_t milliseconds) { state.sleeps.push_back(milliseconds); }

void BeforeReadingInput(bool) {}

}  // namespace platform
