/*
 * Each method first asks the scenario whether it scripts the quantity in question, and passes the
 * call to the card's model when it does not. The three small mappings translate the read and clock
 * names of the value interface into those of the scenario, so that a read's count, overrun and
 * delivery are judged by the same clock. Scripted values are drawn as a read happens, one for the
 * whole read, so the number and order of non-empty reads decide which value comes next.
 */
#include "scenario_source.h"

#include <algorithm>

#include "error_codes.h"

namespace {

Scenario::Counts CountsOf(ValueSource::Clock clock) {
    return clock == ValueSource::Clock::Analog ? Scenario::Counts::Analog : Scenario::Counts::Counter;
}

// The TTL lines are sampled with the analog scan.
ValueSource::Clock ClockOf(ValueSource::Read read) {
    return read == ValueSource::Read::Counter ? ValueSource::Clock::Counter : ValueSource::Clock::Analog;
}

// Ttl leaves the switch for the return at the end, so every path yields a value.
Scenario::Reads ReadsOf(ValueSource::Read read) {
    switch (read) {
        case ValueSource::Read::Analog: return Scenario::Reads::Analog;
        case ValueSource::Read::Counter: return Scenario::Reads::Counter;
        case ValueSource::Read::Ttl: break;
    }
    return Scenario::Reads::Ttl;
}

}  // namespace

std::int32_t ScenarioSource::ValuesReady(Clock clock, std::uint32_t& ready, const CardCount& card) {
    if (!scenario_.ScriptsReadyCounts(CountsOf(clock))) return card_.ValuesReady(clock, ready, card);
    ready = scenario_.NextReadyCount(CountsOf(clock));
    return kSuccess;
}

bool ScenarioSource::Overran(Clock clock, SampleBuffer& buffer, std::int64_t nowMicroseconds) {
    // The script is asked first: with scripted counts the && stops there and the buffer is not
    // examined.
    return !scenario_.ScriptsReadyCounts(CountsOf(clock)) && card_.Overran(clock, buffer, nowMicroseconds);
}

std::uint32_t ScenarioSource::Deliverable(Read read, std::uint32_t wanted, std::uint64_t waiting) {
    // Scripted counts make the waiting number irrelevant, but LimitDelivery has the last word
    // either way. With 100 wanted and 40 waiting, it is given 40 from the card's model, or 100
    // when the counts are scripted.
    const bool countsScripted = scenario_.ScriptsReadyCounts(CountsOf(ClockOf(read)));
    return scenario_.LimitDelivery(ReadsOf(read), countsScripted ? wanted : card_.Deliverable(read, wanted, waiting));
}

void ScenarioSource::AnalogValues(int input, const AnalogWaveform& waveform, std::uint64_t firstSample,
                                  std::uint32_t count, std::size_t stride, std::int32_t* raw, double* volts) {
    // The kind of the waveform handed in decides here, not a fresh question to the scenario.
    if (waveform.Kind() != AnalogSignalKind::Sequence) {
        card_.AnalogValues(input, waveform, firstSample, count, stride, raw, volts);
        return;
    }
    // A sequence gives one value a read, throughout.
    if (count == 0) return;
    // Drawn once, after the check for an empty read, so that a read of nothing uses up no value of
    // the sequence.
    const double value = scenario_.NextAnalogValue(input);
    // Writes only this input's places in interleaved scans: count 3 and stride 4 fill places 0, 4
    // and 8.
    for (std::size_t at = 0; at < std::size_t{count} * stride; at += stride) {
        volts[at] = value;
        raw[at] = RawFromVolts(value);
    }
}

void ScenarioSource::CounterValues(int counter, std::uint64_t firstSample, std::uint32_t count, std::int32_t* values) {
    // With a count of 0 the card's model gets the call and writes nothing, so the script does not
    // advance.
    if (scenario_.ScriptsCounterValues(counter) && count > 0) {
        std::fill(values, values + count, scenario_.NextCounterValue(counter));
    } else {
        card_.CounterValues(counter, firstSample, count, values);
    }
}

void ScenarioSource::TtlWords(std::uint64_t firstSample, std::uint32_t count, std::uint32_t* words) {
    if (scenario_.ScriptsTtlWords() && count > 0) {
        std::fill(words, words + count, scenario_.NextTtlWord());
    } else {
        card_.TtlWords(firstSample, count, words);
    }
}

std::uint32_t ScenarioSource::SpectrumMagnitudes(const SpectrumEntry& entry, double* spectrum, std::uint32_t capacity) {
    return entry.Read(spectrum, scenario_.LimitDelivery(Scenario::Reads::Spectrum, capacity),
                      scenario_.SpectrumValues());
}

bool ScenarioSource::GivesSequence(int input) const { return scenario_.ScriptsAnalogValues(input); }

double ScenarioSource::SingleVoltage(int input, const AnalogSignal& signal, double seconds) {
    if (signal.kind == AnalogSignalKind::Sequence) return scenario_.NextAnalogValue(input);
    return card_.SingleVoltage(input, signal, seconds);
}

std::int32_t ScenarioSource::PinState(int pin) {
    return scenario_.ScriptsPinStates(pin) ? scenario_.NextPinState(pin) : card_.PinState(pin);
}
