// The scenario: what a test scripts in place of the card's own behaviour
// (failed calls, ready and delivered counts, sequences of values, spectrum
// magnitudes, descriptions). The card model reaches it through this one
// class and nothing else; a realistic card has an empty script, for which
// every question answers "not scripted".
//
// The script belongs to the settings; each card keeps its own cursors (the
// n-th count query, read or reading of that card).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "library_functions.h"
#include "settings.h"

// The result a call must give without doing anything, when the scenario
// scripts one for this use of the function (counted from 1).
bool ScriptedResult(const SimulationSettings& settings, LibraryFunction function, std::uint64_t use,
                    std::int32_t& result);

// A scripted description of an error number; false when none is scripted.
bool ScriptedDescription(const SimulationSettings& settings, std::int32_t code, std::string& description);

class Scenario {
public:
    explicit Scenario(const SimulationSettings& settings) : script_(settings) {}

    enum class Counts { Analog, Counter };
    enum class Reads { Analog, Counter, Ttl, Spectrum };

    // Whether it scripts anything of the card's own (counts, deliveries,
    // values, magnitudes, pin states); failures and descriptions are the
    // library's. A card whose script has none of these takes its model's.
    bool ScriptsCard() const;

    // Count queries of the kind report scripted counts (reads then deliver
    // what they are asked for, without a buffer behind them).
    bool ScriptsReadyCounts(Counts kind) const;
    std::uint32_t NextReadyCount(Counts kind);
    // The most the next read of the kind may deliver: wanted unless scripted.
    std::uint32_t LimitDelivery(Reads kind, std::uint32_t wanted);

    // Sequences: the n-th read (or single reading) gives the n-th value.
    bool ScriptsAnalogValues(int input) const;
    double NextAnalogValue(int input);
    bool ScriptsCounterValues(int counter) const;
    std::int32_t NextCounterValue(int counter);
    bool ScriptsTtlWords() const;
    std::uint32_t NextTtlWord();
    bool ScriptsPinStates(int pin) const;
    std::int32_t NextPinState(int pin);

    // Magnitudes that every spectrum read delivers (empty: the transform's).
    const std::vector<double>& SpectrumValues() const { return script_.spectrumValues; }

private:
    const SimulationSettings& script_;
    std::array<std::size_t, 2> readyCounts_{};
    std::array<std::size_t, 4> deliveries_{};
    std::array<std::size_t, kAnalogInputCount> analogValues_{};
    std::array<std::size_t, kCounterCount> counterValues_{};
    std::size_t ttlWords_ = 0;
    std::array<std::size_t, kTtlLineCount> pinStates_{};
};
