// quarnsim's commands, each once: what the command line takes and its help
// lists, and what the web page may ask for (POST /api/<name>). A new command
// is an entry here and a case in each switch over PanelCommand, the command
// line's in ParseCommandLine (command_line.cpp) and RunQuarnsim
// (quarnsim.cpp), and the page's in PanelServer::Act (web/web_server.cpp);
// the compiler names a switch that leaves one out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class PanelCommand { Status, Watch, Serve, Record, Trigger, Set, Pin, Output, Unplug, Plug, Reset, Help };

struct PanelCommandEntry {
    PanelCommand command;
    std::string_view name;  // the word on the command line, the page's action
    // On the command line: its line of the help (what is typed, and what it
    // does, in lines as the help wraps them); "" for an action of the page
    // alone.
    std::string_view usage;
    std::string_view help;
    bool onPage;  // an action of the web page
};

const std::vector<PanelCommandEntry>& PanelCommands();

// The command line's command of that name (help's other names, --help and
// -h, too); null for none.
const PanelCommandEntry* CommandLineCommand(std::string_view name);
// The page's action of that name; null for none.
const PanelCommandEntry* PageAction(std::string_view name);

// quarnsim --help: the command line's commands in the table's order, set's
// with an example of each signal setting.
std::string PanelHelp();
