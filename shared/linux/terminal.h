// The terminal behind standard input, made to feel like the Windows console.
//
// While a program polls the keyboard the terminal sends each key at once and
// does not echo it; a line read gets the usual line editing with echo. The
// settings found at start are put back on every way out: a normal end, an
// error end, Ctrl-C, SIGTERM, SIGHUP and SIGQUIT, and around a suspension.
#pragma once

namespace terminal {

// Once, at program start: remembers the terminal's settings and installs the
// handlers that restore them.
void Prepare();

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
// The locale of the environment uses UTF-8 for characters.
bool LocaleUsesUtf8();

void UseKeyPollingMode();  // no line editing, no echo, reads return at once
void UseLineMode();        // line editing with echo

}  // namespace terminal
