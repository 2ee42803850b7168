/*
 * Answers from the script what a call, count, read or description should give. For sequences and
 * ready counts, a Scripts method tells whether there is a script, and only after a yes may its
 * Next method be called, which takes a value and moves that cursor on. LimitDelivery makes this
 * test itself. A Scenario holds the settings by reference, so they must outlive it, while the
 * cursors are its own.
 */
#include "scenario.h"

#include <algorithm>

namespace {

// The n-th of a script; the last one stays.
template <typename Value>
Value Take(const std::vector<Value>& script, std::size_t& taken) {
    // The script must not be empty, or size() - 1 would wrap round and the index miss the vector.
    // For a script of 5 and 9, successive calls give 5, 9, 9 and so on.
    const Value value = script[std::min(taken, script.size() - 1)];
    ++taken;
    return value;
}

}  // namespace

bool ScriptedResult(const SimulationSettings& settings, LibraryFunction function, std::uint64_t use,
                    std::int32_t& result) {
    // The first match wins: if one line covers uses from 1 on and a later line use 3, the third
    // use still gets the code of the first line.
    for (const ScriptedFailure& failure : settings.failures) {
        if (failure.function == function && failure.uses.Contains(use)) {
            result = failure.code;
            return true;
        }
    }
    return false;
}

bool ScriptedDescription(const SimulationSettings& settings, std::int32_t code, std::string& description) {
    bool scripted = false;
    // The search runs on after a match, so the last text given for a code wins. Without a match,
    // description stays untouched.
    for (const auto& [scriptedCode, text] : settings.descriptions) {
        if (scriptedCode == code) {
            description = text;
            scripted = true;
        }
    }
    return scripted;
}

bool Scenario::ScriptsCard() const {
    const CountScript* counts[] = {&script_.analogReadyCounts,     &script_.counterReadyCounts,
                                   &script_.analogDeliveredCounts, &script_.counterDeliveredCounts,
                                   &script_.ttlDeliveredCounts,    &script_.spectrumDeliveredCounts};
    for (const CountScript* script : counts) {
        if (!script->empty()) return true;
    }
    for (int input = 0; input < kAnalogInputCount; ++input) {
        if (ScriptsAnalogValues(input)) return true;
    }
    for (int counter = 0; counter < kCounterCount; ++counter) {
        if (ScriptsCounterValues(counter)) return true;
    }
    for (int pin = 0; pin < kTtlLineCount; ++pin) {
        if (ScriptsPinStates(pin)) return true;
    }
    return ScriptsTtlWords() || !script_.spectrumValues.empty();
}

bool Scenario::ScriptsReadyCounts(Counts kind) const {
    return !(kind == Counts::Analog ? script_.analogReadyCounts : script_.counterReadyCounts).empty();
}

std::uint32_t Scenario::NextReadyCount(Counts kind) {
    return Take(kind == Counts::Analog ? script_.analogReadyCounts : script_.counterReadyCounts,
                readyCounts_[static_cast<std::size_t>(kind)]);
}

std::uint32_t Scenario::LimitDelivery(Reads kind, std::uint32_t wanted) {
    // The order must be that of the Reads enumerators, as the same index picks the script here and
    // its cursor in deliveries_.
    const CountScript* scripts[] = {&script_.analogDeliveredCounts, &script_.counterDeliveredCounts,
                                    &script_.ttlDeliveredCounts, &script_.spectrumDeliveredCounts};
    const auto index = static_cast<std::size_t>(kind);
    if (scripts[index]->empty()) return wanted;
    // With counts of 30 and 250 and 100 wanted each time, the reads get 30, 100 and 100. A count
    // is used up even when it is larger than what was wanted.
    return std::min(wanted, Take(*scripts[index], deliveries_[index]));
}

bool Scenario::ScriptsAnalogValues(int input) const {
    const AnalogSignal& signal = script_.analog[static_cast<std::size_t>(input)];
    // Both are tested: values alone do not count while the signal is of another kind, and Take
    // could not read an empty sequence.
    return signal.kind == AnalogSignalKind::Sequence && !signal.sequence.empty();
}

double Scenario::NextAnalogValue(int input) {
    const auto index = static_cast<std::size_t>(input);
    return Take(script_.analog[index].sequence, analogValues_[index]);
}

bool Scenario::ScriptsCounterValues(int counter) const {
    return !script_.counters[static_cast<std::size_t>(counter)].sequence.empty();
}

std::int32_t Scenario::NextCounterValue(int counter) {
    const auto index = static_cast<std::size_t>(counter);
    return Take(script_.counters[index].sequence, counterValues_[index]);
}

bool Scenario::ScriptsTtlWords() const { return !script_.ttlSequence.empty(); }

std::uint32_t Scenario::NextTtlWord() { return Take(script_.ttlSequence, ttlWords_); }

bool Scenario::ScriptsPinStates(int pin) const {
    return !script_.pins[static_cast<std::size_t>(pin)].readStates.empty();
}

std::int32_t Scenario::NextPinState(int pin) {
    const auto index = static_cast<std::size_t>(pin);
    return Take(script_.pins[index].readStates, pinStates_[index]);
}
