// The watch screen's terminal: a screen of its own (the alternate screen of
// a terminal, a second screen buffer of the Windows console) without a
// cursor, redrawn in place, and the keys that end the view. Whatever ends the
// view (q, ESC, Ctrl-C, the end of input, SIGTERM, SIGHUP), the terminal is
// left as it was found.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace live_screen {

// False (and an English reason) when standard input and output are not a
// terminal or console.
bool Begin(std::string& error);
// The screen's rows and columns as they are now (the terminal may be resized).
void ScreenSize(std::size_t& rows, std::size_t& columns);
// UTF-8 lines from the top; lines beyond the screen's height are left out.
void Draw(const std::vector<std::string>& lines);
// The screen can show the block characters of the traces.
bool ShowsBlockCharacters();
// Waits up to the time for a key that ends the view (q, Q, ESC, Ctrl-C, the
// end of input) or a signal that ends the program; true when one came.
bool WaitForEnd(unsigned milliseconds);
// Puts the terminal back; then, when a signal ended the view, the program
// ends as that signal would have ended it.
void End();

}  // namespace live_screen
