// Console lines and reads as the programs use them.
//
// Lines end with a carriage return and a line feed on every platform, and the
// output is flushed at every line end and after every status piece, so that a
// status line shows although it never ends with a line end.
#pragma once

#include <string>
#include <string_view>

// Once, at the very start of a program: prepares the console and reads the
// decimal separator of the user's regional settings.
void StartConsole();

void WriteText(std::string_view text);       // no line end, no flush
void WriteLine(std::string_view text = {});  // the text, CR LF, flush
void EndLine();                              // CR LF, flush
// One piece of a status line: written and flushed at once.
void WriteStatusPiece(std::string_view piece);

// Reads one character; on a console it returns once the user has pressed
// Enter and leaves the rest of the line unread. Returns at once at the end
// of input.
void ReadOneCharacter();
// Reads one whole line of any length, without its line end. At the end of
// input it returns at once with what was read, possibly nothing.
std::string ReadWholeLine();

// A console read or write that failed ends the program with a message on the
// error stream and exit status 2; no program goes on without its console.
[[noreturn]] void EndAfterConsoleFailure(std::string_view operation, int systemErrorNumber);
