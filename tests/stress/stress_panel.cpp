// The front panel of the stress test: it drives the shared card through
// DeviceControl as quarnsim does, at random (seeded): signal settings,
// trigger events, unplugging, plugging, resets and status pictures. Every
// action must succeed, but for a trigger or setting on a card that is
// unplugged at that moment, which the panel refuses as "card removed".
//
//   stress_panel <card name> <seed>
//
// It waits for "go", attaches, then acts until a line comes, and answers:
//   plug            plugs every card in   -> "plug <0|1>"
//   token <volts>   input 13 of every card a constant voltage -> "token <0|1>"
//   act             acts again;  exit  ends (exit status 0)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "device_control.h"
#include "stress_worker.h"

namespace {

class Panel {
public:
    Panel(std::unique_ptr<DeviceControl> control, std::uint32_t seed) : control_(std::move(control)), random_(seed) {}

    void Act() {
        std::string error;
        const int choice = Uniform(0, 99);
        const std::int32_t card = Uniform(0, 2) == 0 ? kAllCards : 0;
        bool done = true;
        char line[96];
        if (choice < 30) {
            std::snprintf(line, sizeof line, "analog %d constant %.2f", Uniform(0, 12), Uniform(-900, 900) / 100.0);
            done = control_->Set(line, card, error);
        } else if (choice < 40) {
            std::snprintf(line, sizeof line, "analog %d sine %d %.1f", Uniform(0, 12), Uniform(1, 500),
                          Uniform(0, 50) / 10.0);
            done = control_->Set(line, card, error);
        } else if (choice < 45) {
            std::snprintf(line, sizeof line, "noise %.3f", Uniform(0, 20) / 1000.0);
            done = control_->Set(line, card, error);
        } else if (choice < 55) {
            done = control_->FireTrigger(card, error);
        } else if (choice < 75) {
            // A consistent picture: every signal one the card can make.
            const DeviceStatus status = control_->Status();
            if (status.cards.size() != 2) Wrong("status of " + std::to_string(status.cards.size()) + " cards");
        } else if (choice < 83) {
            done = control_->Unplug(card, error);
        } else if (choice < 95) {
            done = control_->Plug(card, error);
        } else {
            done = control_->Reset(card, error);
        }
        if (!done && error.rfind("card removed", 0) != 0) Wrong("panel: " + error);
        std::this_thread::sleep_for(std::chrono::microseconds(Uniform(500, 5000)));
    }

    void Answer(const std::string& line) {
        std::string error;
        if (line == "plug") {
            Say(std::string("plug ") + (control_->Plug(kAllCards, error) ? "0" : "1"));
        } else if (line.rfind("token ", 0) == 0) {
            Say(std::string("token ") +
                (control_->Set("analog 13 constant " + line.substr(6), kAllCards, error) ? "0" : "1"));
        } else {
            Wrong("command " + line);
        }
    }

private:
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::unique_ptr<DeviceControl> control_;
    std::mt19937 random_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    CoordinatorLines lines;
    if (lines.Next() != "go") return 0;
    std::string error;
    std::unique_ptr<DeviceControl> control = DeviceControl::Attach(argv[1], error);
    if (control == nullptr) Wrong("attach: " + error);
    Panel panel(std::move(control), static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    while (true) {
        while (!lines.Waiting()) panel.Act();
        for (std::string line = lines.Next(); line != "act"; line = lines.Next()) {
            if (line == "exit") return 0;
            if (line == "pause") {
                Say("paused");
                continue;
            }
            panel.Answer(line);
        }
    }
}
