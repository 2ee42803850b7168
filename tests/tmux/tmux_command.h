// The tmux command line as the tmux tests use it: one server of a test's own
// (its socket name), no user configuration, and words quoted for sh.
#pragma once

#include <string>

// The word as one sh word, whatever it holds.
std::string ShellQuoted(const std::string& word);

// Runs tmux with the arguments against the server of that socket name and
// returns what it printed; throws when tmux fails.
std::string RunTmux(const std::string& socketName, const std::string& arguments);
