// One signal setting (analog, noise, counter, pin, trigger) as a value: what
// the settings give a card at power-on, and what the panel's set gives a
// card that runs. Its sequences script reads, which only a card of its own can.
// Read from a settings line here, and written back here too: an analog
// input's signal and the trigger as the words of such a line, and as the
// panel shows them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "card_signals.h"
#include "setting_words.h"

struct AnalogInputSetting {
    int input = 0;
    AnalogSignal signal;
};
struct NoiseSetting {
    double volts = 0.0;
};
struct CounterFrequencySetting {
    int counter = 0;
    double hertz = 0.0;
};
struct CounterSequenceSetting {
    int counter = 0;
    std::vector<std::int32_t> values;
};
struct PinDirectionSetting {
    int pin = 0;
    bool fixed = false;
};
struct PinSequenceSetting {
    int pin = 0;
    std::vector<std::int32_t> states;
};
using SignalSetting = std::variant<AnalogInputSetting, NoiseSetting, CounterFrequencySetting, CounterSequenceSetting,
                                   PinDirectionSetting, PinSequenceSetting, TriggerSetting>;

// The setting that a line of one of the signal keywords gives; throws a
// SettingFault when the line says something else.
SignalSetting ReadAnalogSetting(const LineWords& words);
SignalSetting ReadNoiseSetting(const LineWords& words);
SignalSetting ReadCounterSetting(const LineWords& words);
SignalSetting ReadPinSetting(const LineWords& words);
SignalSetting ReadTriggerSetting(const LineWords& words);

// A sequence scripts the n-th read, which a shared card cannot.
bool NeedsCardOfItsOwn(const SignalSetting& setting);

void ApplySignal(const SignalSetting& setting, PowerOnSignals& signals);

// The two ways of writing a signal: as the words of a settings line that
// give it back ("sine 48.8 2.5 1.5" after "analog <input>", "after 3" after
// "trigger"), or as the panel shows it, with units and without what a short
// look needs not ("sine 48.8 Hz 2.5 V +1.5 V", "after 3 s").
enum class SignalForm { SettingWords, Shown };
std::string AnalogSignalWords(const AnalogSignal& signal, SignalForm form);
std::string TriggerWords(const TriggerSetting& trigger, SignalForm form);
