// What the card's analog inputs see now, as a measurement or a single
// reading takes it: the signal in the card's record, with the voltage of the
// output an input is wired to, its input mode's coupling, and its recording
// loaded (a file this process cannot read gives 0 V).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "device_card.h"
#include "scenario.h"
#include "settings.h"

class InputSignals {
public:
    InputSignals(DeviceCard device, const SimulationSettings& settings, const Scenario& scenario)
        : device_(device), settings_(settings), scenario_(scenario) {}

    AnalogSignal EffectiveSignal(int input) const;

private:
    std::shared_ptr<const Recording> LoadedRecording(int input, const RecordingSource& source) const;

    DeviceCard device_;
    const SimulationSettings& settings_;  // of this process: its recordings, loaded already
    const Scenario& scenario_;            // whether a sequence has values
    // Recordings that a shared card's signals name, by their source (null: unreadable).
    mutable std::map<std::string, std::shared_ptr<const Recording>> recordings_;
};
