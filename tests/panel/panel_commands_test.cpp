// quarnsim's table of commands against the command line: its help lists
// every command of the table, in the table's order, and nothing else; the
// command line takes each of them and no action of the page alone; and the
// help stays as it is.
#include "panel_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_support.h"

namespace {

// The whole help text, compared byte for byte with what the program prints and what PanelHelp()
// returns, so a change of wording, spacing or line break in the help has to be made here too. The
// layout carries meaning for the next test: a command's entry starts after exactly two spaces,
// while the lines that continue it are indented further and so can't be taken for an entry.
constexpr char kHelp[] =
    "Usage: quarnsim <command> [arguments]\n"
    "\n"
    "The front panel of the simulated card that the user's programs share.\n"
    "\n"
    "Commands:\n"
    "  status [card]          each card: plugged in or not, who measures, the\n"
    "                         inputs' signals and modes, pins and outputs\n"
    "  watch [card]           the same, redrawn five times a second, with a\n"
    "                         trace of every streamed input; q, ESC or Ctrl-C ends\n"
    "  serve [--port <n>] [card]\n"
    "                         the front panel as a web page on 127.0.0.1: prints\n"
    "                         the address to open; Ctrl-C ends it\n"
    "  record <file> [--seconds <n>] [card]\n"
    "                         the values the measuring program receives, one\n"
    "                         column per input: .wav, .flac (full scale 10 V) or\n"
    "                         .csv (volts); waits for a measurement when none\n"
    "                         runs; ends with it, after n seconds or at Ctrl-C\n"
    "  trigger [card]         the external trigger event, now\n"
    "  set [--card <card>] <setting>\n"
    "                         a signal setting, at once, e.g. \"analog 2 sine 5 1\",\n"
    "                         \"counter 0 frequency 500\", \"noise 0.01\",\n"
    "                         \"pin 3 fixed\", \"trigger manual\"\n"
    "  unplug [card]          every call on the card fails with \"card removed\"\n"
    "  plug [card]            the card answers again, in its power-on state\n"
    "  reset [card]           the power-on state: outputs 0 V, pins low, input\n"
    "                         modes 0, the default signals and trigger\n"
    "  help, --help           this text\n"
    "\n"
    "A card is its ID or its serial number; without one a command concerns\n"
    "every card. The card is the user's shared card, or the one that\n"
    "\"device shared <name>\" in QUARNSIM or QUARNSIM_SETTINGS names.\n"
    "\n"
    "Exit status: 0 done, 1 the action failed, 2 bad input.\n";

// An empty usage marks an action of the page alone. Both tests that walk the table split it by
// this rule, so an entry with its usage left out is expected to be missing from the help and
// refused by the command line.
bool OnCommandLine(const PanelCommandEntry& entry) { return !entry.usage.empty(); }

TEST(PanelCommands, TheHelpIsAsItStands) {
    TestSharedCard card;
    const ProgramResult result = Quarnsim(card, {"--help"});
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.output, kHelp);
    // The same text from the function called in the test's own process: program and function can't
    // drift apart unnoticed.
    EXPECT_EQ(PanelHelp(), kHelp);
}

TEST(PanelCommands, TheHelpListsEachCommandOfTheCommandLineInTheTablesOrderAndNoActionOfThePageAlone) {
    const std::string help = PanelHelp();
    std::size_t previous = 0;
    int listed = 0;
    for (const PanelCommandEntry& entry : PanelCommands()) {
        SCOPED_TRACE(std::string(entry.name));
        // The line break and the two spaces tie the match to the start of an entry: "plug" finds
        // its own line and not the one of "unplug". The search takes the first match, so a name
        // that begins an earlier entry's name would be found there.
        const std::size_t at = help.find("\n  " + std::string(entry.name));
        if (!OnCommandLine(entry)) {
            EXPECT_EQ(at, std::string::npos) << "an action of the page alone in the help";
            continue;
        }
        ASSERT_NE(at, std::string::npos);
        // Skips the line break and the two spaces, three characters, to stand on the name, where
        // the usage must follow in full.
        EXPECT_EQ(help.compare(at + 3, entry.usage.size(), entry.usage), 0) << "its usage";
        // Holds for the first entry as well, since the help opens with its usage line and a match
        // can't be at 0. Entries of the page alone leave previous untouched.
        EXPECT_GT(at, previous) << "in the table's order";
        previous = at;
        ++listed;
    }
    // An empty table would pass the loop without checking anything.
    EXPECT_GE(listed, 2);
}

// Each command with an option that none takes: refused as bad input by
// that command (help ignores it), never as an unknown command.
TEST(PanelCommands, TheCommandLineTakesEachCommandOfTheTableAndNoActionOfThePageAlone) {
    TestSharedCard card;
    int taken = 0, refused = 0;
    for (const PanelCommandEntry& entry : PanelCommands()) {
        const std::string name(entry.name);
        SCOPED_TRACE(name);
        // The option also makes commands that otherwise run until they are stopped, such as watch
        // and serve, end at once.
        const ProgramResult result = Quarnsim(card, {name, "--none-such"});
        const std::string unknown = "quarnsim: unknown command \"" + name + "\" (try quarnsim --help)\n";
        if (OnCommandLine(entry)) {
            // A refused option and an unknown command both give 2, so the exit status can't tell
            // them apart; the error text below does.
            EXPECT_EQ(result.exitStatus, entry.command == PanelCommand::Help ? 0 : 2) << result.errors;
            EXPECT_NE(result.errors, unknown);
            EXPECT_EQ(result.errors.find("unknown command"), std::string::npos) << result.errors;
            ++taken;
        } else {
            EXPECT_EQ(result.exitStatus, 2);
            EXPECT_EQ(result.errors, unknown);
            ++refused;
        }
    }
    // Both branches must have run, or one half of the rule would go untested.
    EXPECT_GE(taken, 2);
    EXPECT_GE(refused, 1);
    for (const char* other : {"--help", "-h"}) {
        // Stops the test at a null result, before the next line reads through the pointer.
        ASSERT_NE(CommandLineCommand(other), nullptr) << other;
        EXPECT_EQ(CommandLineCommand(other)->command, PanelCommand::Help) << other;
    }
}

}  // namespace
