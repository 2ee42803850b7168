// What a card is and what its inputs see: its identity and the signals on its
// analog inputs, counters and pins. Plain values, read from the settings and
// kept in a card's record; the power-on signals are what a card is given when
// it is made or plugged in again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "card_numbers.h"
#include "recording.h"

struct CardIdentity {
    std::int32_t cardId = 0;
    std::string serialNumber;
    std::string name;
};

enum class AnalogSignalKind {
    Sine,          // a sine with an offset, plus the card's noise
    Constant,      // one voltage, no noise
    Sequence,      // the n-th read of the channel delivers the n-th voltage throughout
    SampleIndex,   // raw value and voltage are the sample's index: a pattern that shows lost values
    AnalogOutput,  // wired to an analog output: the voltage last written to it
    Recording,     // a recording played looped, plus the card's noise
};

struct AnalogSignal {
    AnalogSignalKind kind = AnalogSignalKind::Sine;
    double frequencyHz = 1.0;
    double amplitudeVolts = 1.0;
    double offsetVolts = 0.0;
    std::vector<double> sequence;
    int outputChannel = 0;  // AnalogOutput: which output feeds the input
    // Recording: the file, and its values as loaded with the settings.
    RecordingSource recordingSource;
    std::shared_ptr<const Recording> recording;
};

struct CounterSignal {
    double inputFrequencyHz = 1000.0;    // what the counter input sees
    std::vector<std::int32_t> sequence;  // when not empty: the n-th read delivers the n-th value
};

// One digital pin (TTL_ReadBit, TTL_WriteBit).
struct PinSettings {
    bool directionFixed = false;           // an input only: writing it is an error
    std::vector<std::int32_t> readStates;  // when not empty: the n-th read delivers the n-th state
};

// When the external trigger event comes after StartMeasure: after a delay,
// never, or when the panel fires one. The card's record keeps the mode as
// its number, so the numbers stay as they are.
enum class TriggerMode : std::int32_t { After = 0, Never = 1, Manual = 2 };

struct TriggerSetting {
    TriggerMode mode = TriggerMode::After;
    double delaySeconds = kDefaultTriggerDelaySeconds;  // After alone: the others never read it
};

// The signals and trigger a card has at power-on.
struct PowerOnSignals {
    std::array<AnalogSignal, kAnalogInputCount> analog;
    double noiseVolts = 0.003;
    std::array<CounterSignal, kCounterCount> counters;
    std::array<PinSettings, kTtlLineCount> pins;
    TriggerSetting trigger;
};
