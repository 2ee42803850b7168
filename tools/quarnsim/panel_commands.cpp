/*
 * Holds one table of commands and answers the questions about it: which entry the command line
 * means, which one the page may run, and what the help says. An entry with an empty usage is
 * hidden from the command line and the help, and one without onPage is hidden from the page. The
 * help is laid out from the same table in two columns, with set's text built at run time from the
 * signal examples.
 */
#include "panel_commands.h"

#include <algorithm>

#include "device_control.h"

namespace {

// The help's column of what a command does, and its width.
constexpr std::size_t kHelpIndent = 25;
// Checked only where set's examples are wrapped; the other texts carry their own line breaks and
// must be kept within it by hand.
constexpr std::size_t kHelpWidth = 77;

constexpr char kHelpBefore[] =
    "Usage: quarnsim <command> [arguments]\n"
    "\n"
    "The front panel of the simulated card that the user's programs share.\n"
    "\n"
    "Commands:\n";
constexpr char kHelpAfter[] =
    "\n"
    "A card is its ID or its serial number; without one a command concerns\n"
    "every card. The card is the user's shared card, or the one that\n"
    "\"device shared <name>\" in QUARNSIM or QUARNSIM_SETTINGS names.\n"
    "\n"
    "Exit status: 0 done, 1 the action failed, 2 bad input.\n";

// In the help's order.
const std::vector<PanelCommandEntry> kCommands = {
    {PanelCommand::Status, "status", "status [card]",
     "each card: plugged in or not, who measures, the\n"
     "inputs' signals and modes, pins and outputs",
     false},
    {PanelCommand::Watch, "watch", "watch [card]",
     "the same, redrawn five times a second, with a\n"
     "trace of every streamed input; q, ESC or Ctrl-C ends",
     false},
    {PanelCommand::Serve, "serve", "serve [--port <n>] [card]",
     "the front panel as a web page on 127.0.0.1: prints\n"
     "the address to open; Ctrl-C ends it",
     false},
    {PanelCommand::Record, "record", "record <file> [--seconds <n>] [card]",
     "the values the measuring program receives, one\n"
     "column per input: .wav, .flac (full scale 10 V) or\n"
     ".csv (volts); waits for a measurement when none\n"
     "runs; ends with it, after n seconds or at Ctrl-C",
     false},
    {PanelCommand::Trigger, "trigger", "trigger [card]", "the external trigger event, now", true},
    // Followed by an example of each signal setting.
    {PanelCommand::Set, "set", "set [--card <card>] <setting>", "a signal setting, at once, e.g.", true},
    {PanelCommand::Pin, "pin", "", "", true},
    {PanelCommand::Output, "output", "", "", true},
    {PanelCommand::Unplug, "unplug", "unplug [card]", "every call on the card fails with \"card removed\"", true},
    {PanelCommand::Plug, "plug", "plug [card]", "the card answers again, in its power-on state", true},
    {PanelCommand::Reset, "reset", "reset [card]",
     "the power-on state: outputs 0 V, pins low, input\n"
     "modes 0, the default signals and trigger",
     true},
    {PanelCommand::Help, "help", "help, --help", "this text", false},
};

// The lines of set's help: its text and the examples, in alphabetical
// order, wrapped as the rest of the help.
std::vector<std::string> SetHelpLines(std::string_view help) {
    // A list of its own, so sorting it changes nothing elsewhere.
    std::vector<std::string_view> examples = DeviceControl::SignalSettingExamples();
    std::sort(examples.begin(), examples.end());
    std::vector<std::string> lines;
    std::string line(help);
    for (std::size_t index = 0; index < examples.size(); ++index) {
        const std::string quoted =
            "\"" + std::string(examples[index]) + "\"" + (index + 1 < examples.size() ? "," : "");
        // The 1 is the space before the example. With 40 characters in the line and an example of
        // 12, 25 + 40 + 1 + 12 = 78 is over 77, so the example starts a new line. The comma is
        // part of quoted and counts too; an example is never split.
        if (kHelpIndent + line.size() + 1 + quoted.size() > kHelpWidth) {
            lines.push_back(line);
            line = quoted;
        } else {
            line += " " + quoted;
        }
    }
    // The loop stores a line only when the next one begins, so the last is still to be added.
    // Without examples this is the help text alone.
    lines.push_back(line);
    return lines;
}

std::vector<std::string> HelpLines(const PanelCommandEntry& entry) {
    if (entry.command == PanelCommand::Set) return SetHelpLines(entry.help);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = entry.help.find('\n', start);
        // On the last line end is npos, and the count is then so large that substr stops at the
        // end of the text. A help text without a line break gives one line, an empty one gives one
        // empty line.
        lines.emplace_back(entry.help.substr(start, end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

}  // namespace

// The table is constant, so references and pointers to its entries stay valid while the program
// runs.
const std::vector<PanelCommandEntry>& PanelCommands() { return kCommands; }

const PanelCommandEntry* CommandLineCommand(std::string_view name) {
    if (name == "--help" || name == "-h") name = "help";
    for (const PanelCommandEntry& entry : kCommands) {
        // pin and output have an empty usage, so typing them finds nothing, just like an unknown
        // word.
        if (entry.name == name && !entry.usage.empty()) return &entry;
    }
    return nullptr;
}

const PanelCommandEntry* PageAction(std::string_view name) {
    for (const PanelCommandEntry& entry : kCommands) {
        if (entry.name == name && entry.onPage) return &entry;
    }
    return nullptr;
}

std::string PanelHelp() {
    std::string help = kHelpBefore;
    const std::string indent(kHelpIndent, ' ');
    for (const PanelCommandEntry& entry : kCommands) {
        if (entry.usage.empty()) continue;
        // "  status [card]" has 15 characters and gets 10 spaces, so its text starts in column 25.
        // A usage that fills 25 or more, such as record's, gets a line break and the indent
        // instead, so the two never touch.
        std::string line = "  " + std::string(entry.usage);
        // What it does beside it, or below it when it is too long.
        line += line.size() < kHelpIndent ? std::string(kHelpIndent - line.size(), ' ') : "\n" + indent;
        bool first = true;
        for (const std::string& text : HelpLines(entry)) {
            // Only the first line of the text carries the usage; the others are indented to the
            // same column.
            help += (first ? line : indent) + text + "\n";
            first = false;
        }
    }
    return help + kHelpAfter;
}
