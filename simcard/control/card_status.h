// One card as the panel's status shows it (its identity, whether it is
// plugged in, its measurement, signals, pins, outputs and trigger), and the
// words in which the panel writes its signals and trigger.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "card_numbers.h"
#include "card_signals.h"
#include "measurement_status.h"

struct CardStatus {
    std::int32_t cardId = 0;
    std::string serialNumber, name;
    bool plugged = true;
    MeasurementStatus measurement;
    std::array<AnalogSignal, kAnalogInputCount> inputs;  // kind Sequence never occurs on a shared card
    std::array<std::int32_t, kAnalogInputCount> inputModes{};
    double noiseVolts = 0.0;
    std::array<double, kCounterCount> counterFrequencies{};
    std::array<bool, kTtlLineCount> pinHigh{}, pinFixed{};
    std::array<double, kAnalogOutputCount> outputVolts{};
    TriggerSetting trigger;
};

// An input's signal as the panel shows it: "sine 48.8 Hz 2.5 V",
// "sine 1 Hz 1 V +1.5 V", "constant 2.5 V", "index", "output 0".
std::string SignalText(const AnalogSignal& signal);
// The same as the words of a settings line after "analog <input>", which
// give it back: "sine 48.8 2.5", "constant 1.5", "output 0".
std::string SignalSettingWords(const AnalogSignal& signal);
// A card's trigger as the panel shows it: "after 3 s", "manual", "never".
std::string TriggerText(const CardStatus& card);
