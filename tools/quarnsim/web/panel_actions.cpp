/*
 * Carries out one change to a card for an HTTP request and answers in JSON. The public Act takes
 * the action from the address and the card from the request; the private one checks the action's
 * fields and calls DeviceControl under the shared lock. Its result comes back as a message, or as
 * an error with a flag that tells a malformed request from a refused one.
 */
#include "panel_actions.h"

#include <cstddef>

#include "card_numbers.h"
#include "number_text.h"
#include "panel_commands.h"
#include "panel_json.h"

namespace {

constexpr std::size_t kLongestSetting = 300;

}  // namespace

void PanelActions::Act(const httplib::Request& request, httplib::Response& response) {
    const std::string action = request.matches[1];
    std::int32_t cardId = 0;
    // ChangedCard has already answered when it returns false. It takes and releases the shared
    // lock itself, so the lock must not be held here: std::mutex cannot be locked twice by one
    // thread.
    if (!ChangedCard(shared_, request, response, cardId)) return;
    std::string message, error;
    bool malformed = false;
    if (Act(action, request, cardId, message, error, malformed)) {
        return AnswerJson(response, 200, "{\"message\":" + JsonString(message) + "}");
    }
    AnswerJson(response, malformed ? kBadRequest : kRefused, "{\"error\":" + JsonString(error) + "}");
}

bool PanelActions::Act(const std::string& action, const httplib::Request& request, std::int32_t cardId,
                       std::string& message, std::string& error, bool& malformed) {
    const std::lock_guard<std::mutex> lock(shared_.lock);
    DeviceControl& control = shared_.control;
    // Returns false so that a case can leave with it in one statement, marked as malformed (400)
    // instead of refused (422).
    const auto needs = [&](const std::string& what) {
        malformed = true;
        error = action + " needs " + what;
        return false;
    };
    const PanelCommandEntry* entry = PageAction(action);
    if (entry != nullptr) {
        switch (entry->command) {
            case PanelCommand::Pin: {
                int pin = 0, state = 0;
                if (!WholeNumber(request, "pin", 0, kTtlLineCount - 1, pin) ||
                    !WholeNumber(request, "state", 0, 1, state)) {
                    return needs("a pin from 0 to " + std::to_string(kTtlLineCount - 1) + " and a state of 0 or 1");
                }
                // The message is composed before the card is asked, and is sent only if the call
                // then returns true.
                message = "pin " + std::to_string(pin) + (state != 0 ? " high" : " low");
                return control.WritePin(cardId, pin, state != 0, error);
            }
            case PanelCommand::Output: {
                int output = 0;
                double volts = 0.0;
                // Only the output's number and the finiteness of the voltage are checked here; a
                // false from WriteOutput becomes a 422.
                if (!WholeNumber(request, "output", 0, kAnalogOutputCount - 1, output) ||
                    !FiniteNumber(request, "volts", volts)) {
                    return needs("an output from 0 to " + std::to_string(kAnalogOutputCount - 1) + " and a voltage");
                }
                message = "output " + std::to_string(output) + " at " + NumberText(volts) + " V";
                return control.WriteOutput(cardId, output, volts, error);
            }
            case PanelCommand::Set: {
                const std::string setting = request.get_param_value("setting");
                // A missing parameter reads as an empty string, so it gets the same answer as an
                // empty one.
                if (setting.empty() || setting.size() > kLongestSetting) return needs("a setting line");
                message = "set " + setting;
                return control.Set(setting, cardId, error);
            }
            case PanelCommand::Trigger: message = "trigger fired"; return control.FireTrigger(cardId, error);
            case PanelCommand::Unplug: message = "unplugged"; return control.Unplug(cardId, error);
            case PanelCommand::Plug: message = "plugged in"; return control.Plug(cardId, error);
            case PanelCommand::Reset: message = "reset to the power-on state"; return control.Reset(cardId, error);
            // The command line's alone (recording has requests of its own).
            case PanelCommand::Status:
            case PanelCommand::Watch:
            case PanelCommand::Serve:
            case PanelCommand::Record:
            // These commands leave the switch and end in the same "no action" answer as an unknown
            // name.
            case PanelCommand::Help: break;
        }
    }
    malformed = true;
    // At most 40 characters of the name are repeated in the answer, however long the address was.
    error = "no action \"" + action.substr(0, 40) + "\"";
    return false;
}
