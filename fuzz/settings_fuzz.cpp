// Fuzzes the simulated card's settings and scenario reader: any text is read
// or refused with a message naming its line, never a crash, and what is read
// keeps the card's rules.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "settings.h"

namespace {
void Check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimulationSettings settings = DefaultSettings();
    std::string error;
    if (!ApplySettingsText(text, settings, error)) {
        Check(error.rfind("Zeile ", 0) == 0);
        return 0;
    }
    std::set<std::int32_t> ids;
    std::set<std::string> serials;
    for (const CardIdentity& card : settings.cards) {
        Check(card.cardId >= 0);
        Check(ids.insert(card.cardId).second);
        Check(serials.insert(card.serialNumber).second);
    }
    for (const auto& [code, description] : settings.descriptions) Check(description.size() <= 178);
    Check(settings.bufferValuesPerChannel >= 1);
    for (const ScriptedFailure& failure : settings.failures) Check(failure.uses.first <= failure.uses.last);
    for (const AnalogSignal& signal : settings.analog) {
        Check(signal.kind != AnalogSignalKind::Sequence || !signal.sequence.empty());
        Check(signal.kind != AnalogSignalKind::Recording || (signal.recording && !signal.recording->volts.empty()));
    }
    return 0;
}
