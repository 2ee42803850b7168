// quarnsim <command> [arguments], the commands of panel_commands.h, read by
// command_line.h. It finds the card as a program does: the user's shared
// card, or the one that "device shared <name>" in QUARNSIM or
// QUARNSIM_SETTINGS names.
#include "quarnsim.h"

#include <cstdio>
#include <memory>

#include "command_line.h"
#include "device_control.h"
#include "live_screen.h"
#include "panel_commands.h"
#include "record.h"
#include "screen_fit.h"
#include "serve.h"
#include "status_view.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;
// The same time as LiveTraces::kStreamedSeconds (0.2 s). Change both together, or a trace no
// longer spans about one redraw.
constexpr unsigned kRedrawMilliseconds = 200;

int UsageError(const std::string& what) {
    std::fprintf(stderr, "quarnsim: %s\n", what.c_str());
    return kUsageError;
}

int Failure(const std::string& what) {
    std::fprintf(stderr, "quarnsim: %s\n", what.c_str());
    return kFailed;
}

std::string NoCard(const std::string& word) {
    // Cut to 40 characters, so that a very long argument does not fill the message.
    return "no card \"" + word.substr(0, 40) + "\" (give a card's ID or serial number; see status)";
}

void PrintLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    // Flushed at once, so that the lines are out before anything else happens, even when output
    // goes to a pipe.
    std::fflush(stdout);
}

int Watch(const DeviceControl& control, std::int32_t cardId) {
    std::string error;
    // Until Begin succeeds there is nothing to put back, so this return needs no End. After it,
    // the way out of the loop must pass through End.
    if (!live_screen::Begin(error)) return Failure(error);
    LiveTraces traces(control);
    StatusViewOptions options;
    // The options only point to the traces, which therefore have to live as long as the loop.
    options.traces = &traces;
    options.blockCharacters = live_screen::ShowsBlockCharacters();
    do {
        // One picture serves the whole round: traces and text come from the same status, so they
        // cannot disagree about what is measuring.
        const DeviceStatus status = control.Status();
        // Takes all cards, also when only one is shown, and comes before StatusLines so that the
        // new values are in this redraw.
        traces.Take(status);
        const std::string title = "quarnsim watch: shared card " +
                                  (status.areaName.empty() ? std::string("(the default)") : status.areaName) +
                                  "   q: quit";
        std::vector<CardLines> cards;
        for (const CardStatus& card : status.cards) {
            if (cardId == kAllCards || card.cardId == cardId) {
                cards.push_back({card.cardId, StatusLines(status, card.cardId, options)});
            }
        }
        std::size_t rows = 0, columns = 0;
        // Asked at every redraw, so a resized terminal is fitted at the next one.
        live_screen::ScreenSize(rows, columns);
        live_screen::Draw(FittedScreen(title, cards, rows, columns));
    } while (!live_screen::WaitForEnd(kRedrawMilliseconds));
    // When a signal ended the view, the program ends in here and the return below is not reached.
    live_screen::End();
    return kDone;
}

}  // namespace

// Goes from what needs least to what needs most: parse the words, answer help, find the area's
// name, attach, look up the card, then act. Bad words and unknown cards give status 2, while a
// failure of the environment, the attaching or the action gives 1.
int RunQuarnsim(const std::vector<std::string>& arguments) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(arguments, line, error)) return UsageError(error);
    // Answered before any area is looked for, so help works even when the settings are wrong.
    if (line.command == PanelCommand::Help) {
        std::fputs(PanelHelp().c_str(), stdout);
        return kDone;
    }

    std::string areaName;
    if (!DeviceControl::AreaNameFromEnvironment(areaName, error)) return Failure(error);
    // A card that no area can hold is bad input: no area is made for it.
    if (line.card && !DeviceControl::CardMayExist(areaName, *line.card)) return UsageError(NoCard(*line.card));
    const std::unique_ptr<DeviceControl> control = DeviceControl::Attach(areaName, error);
    if (control == nullptr) return Failure(error);
    std::int32_t cardId = kAllCards;
    // With no card given, cardId stays kAllCards and the command concerns every card.
    if (line.card && !control->FindCard(*line.card, cardId)) return UsageError(NoCard(*line.card));

    // The commands that show or record return from the switch with their own status. The actions
    // set done, and fill error when they fail, for the common return at the end.
    bool done = false;
    switch (line.command) {
        case PanelCommand::Status: PrintLines(StatusLines(control->Status(), cardId)); return kDone;
        case PanelCommand::Watch: return Watch(*control, cardId);
        case PanelCommand::Serve: return Serve(*control, cardId, line.port);
        case PanelCommand::Record:
            return RecordCommand(*control, cardId, line.recordPath, line.recordFormat, line.recordSeconds);
        // The setting's text goes to the control as typed; a refusal comes back in error and ends
        // with status 1, not 2.
        case PanelCommand::Set: done = control->Set(line.setting, cardId, error); break;
        case PanelCommand::Trigger: done = control->FireTrigger(cardId, error); break;
        case PanelCommand::Unplug: done = control->Unplug(cardId, error); break;
        case PanelCommand::Plug: done = control->Plug(cardId, error); break;
        case PanelCommand::Reset: done = control->Reset(cardId, error); break;
        // The page's alone, and help, answered above.
        case PanelCommand::Pin:
        // These leave done false, so the message set here is reported as a failure.
        case PanelCommand::Output:
        case PanelCommand::Help: error = "not a command of the command line"; break;
    }
    return done ? kDone : Failure(error);
}
