/*
 * Builds one sh command line for tmux, runs it with popen and returns what it printed.
 */
#include "tmux_command.h"

#include <cstdio>
#include <stdexcept>

std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (const char character : word) {
        if (character == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += character;
        }
    }
    return quoted + "'";
}

std::string RunTmux(const std::string& socketName, const std::string& arguments) {
    const std::string command = "tmux -L " + socketName + " -f /dev/null " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char chunk[4096];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, count);
    if (pclose(pipe) != 0) throw std::runtime_error(command + " failed: " + output);
    return output;
}
