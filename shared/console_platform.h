// What a platform provides to the shared console routines.
//
// Two groups, linked separately: the stream group (standard output, line
// input, regional settings) and the console group (keyboard events, screen,
// pauses). The Windows build implements both on the console API, the Linux
// build on a terminal; the tests put a scripted console group in place of the
// real one and an in-memory fake in place of both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- stream group ----

// Once, before anything is written or read: output mode, terminal, signals.
void StartConsoleSession();

// Standard output. Bytes are collected until FlushOutput sends them.
void WriteOutput(std::string_view bytes);
void FlushOutput();

// Standard input, line by line as the console delivers it. Both return false
// at the end of input when nothing could be read.
bool ReadInputCharacter(char& character);
bool ReadInputLine(std::string& line);  // without its line end

std::string ReadDecimalSeparator();

// ---- console group ----

// One record of the console's input event queue.
struct InputRecord {
    bool isKeyEvent = false;
    bool keyDown = false;
    char character = 0;  // the ANSI character; 0 for keys without one
};

// GetNumberOfConsoleInputEvents: false when the query fails (standard input is
// not a console), and the count is then left alone.
bool GetNumberOfInputEvents(std::uint32_t& eventCount);
// ReadConsoleInputA for exactly one record; recordsRead tells whether one was taken.
void ReadInputRecord(InputRecord& record, std::uint32_t& recordsRead);
// FlushConsoleInputBuffer: every pending input event is discarded.
void FlushInputEvents();

// FillConsoleOutputCharacterA from column 0, row 0 of an 80-column screen
// buffer, row after row; the cursor does not move.
void FillOutputCharacterFromTopLeft(char character, std::uint32_t cellCount);
// SetConsoleCursorPosition.
void SetCursorPosition(int column, int row);

// Windows Sleep.
void Sleep(std::uint32_t milliseconds);

// The program is about to wait for input: a line, or a character that comes
// with Enter. Nothing to do on a real console; the scripted console of the
// scenario tests can note each wait in the call trace.
void BeforeReadingInput(bool wholeLine);

}  // namespace platform
