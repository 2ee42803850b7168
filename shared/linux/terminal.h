// The terminal behind standard input, made to feel like the Windows console.
//
// The terminal sends each key at once and does not echo it, from the start
// and again as soon as a line read ends; only a line read gets the usual line
// editing with echo, so a key typed between two polls never shows. The
// settings found at start are put back on every way out: a normal end, an
// error end, Ctrl-C, SIGTERM, SIGHUP and SIGQUIT, and around a suspension.
#pragma once

namespace terminal {

// Once, at program start: remembers the terminal's settings, installs the
// handlers that restore them and puts the terminal in key polling mode.
void Prepare();

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
// The locale of the environment uses UTF-8 for characters.
bool LocaleUsesUtf8();

void UseKeyPollingMode();  // no line editing, no echo, reads return at once
void UseLineMode();        // line editing with echo

}  // namespace terminal
