// quarnsim's command line as what it asks for: the command, its card and
// the command's own options, each checked before anything changes, so that
// bad input changes nothing: not even a missing area is made for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "panel_commands.h"
#include "record_file.h"

struct CommandLine {
    PanelCommand command = PanelCommand::Help;
    std::optional<std::string> card;  // a card's ID or serial number as typed; none: every card
    std::string setting;              // set's setting line
    std::string recordPath;           // record's file, its format and time (0: until stopped)
    RecordFormat recordFormat = RecordFormat::Csv;
    double recordSeconds = 0.0;
    int port = 0;  // serve's; 0: the system chooses
};

// The arguments, the command's name first. False and the usage error (one
// line, without the program's name) for bad input. Help takes whatever
// follows it.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line, std::string& usageError);
