#include "device_settings.h"

#include <filesystem>
#include <sstream>
#include <system_error>

void MakeDeviceArea(DeviceArea& area, const SimulationSettings& settings) {
    const std::size_t cardCount = std::min<std::size_t>(settings.cards.size(), kDeviceAreaCards);
    for (std::size_t index = 0; index < cardCount; ++index)
        DeviceCard(area.cards[index]).Make(settings.cards[index], settings);
    area.cardCount.store(static_cast<std::uint32_t>(cardCount), std::memory_order_release);
}

namespace {

// The card's signal settings as settings, so that the settings reader can
// change one of them.
SimulationSettings SignalSettingsOf(const DeviceCard& card) {
    SimulationSettings settings = DefaultSettings();
    for (int input = 0; input < kAnalogInputCount; ++input) settings.analog[input] = card.Signal(input);
    settings.noiseVolts = card.NoiseVolts();
    for (int counter = 0; counter < kCounterCount; ++counter) {
        settings.counters[counter].inputFrequencyHz = card.CounterFrequency(counter);
    }
    for (int pin = 0; pin < kTtlLineCount; ++pin) settings.pins[pin].directionFixed = card.PinFixed(pin);
    const TriggerSetting trigger = card.Trigger();
    settings.triggerManual = trigger.mode == AreaTriggerMode::Manual;
    settings.triggerDelaySeconds = trigger.mode == AreaTriggerMode::Never ? -1.0 : trigger.delaySeconds;
    return settings;
}

// The words of a signal setting as a shared card keeps it (a recording's path
// made absolute, as every process finds it); false and error when it is not
// one that a shared card can take.
bool SharedSignalWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
    std::istringstream wordStream{std::string(line)};
    for (std::string word; wordStream >> word;) words.push_back(word);
    if (words.empty()) {
        error = "no setting given";
        return false;
    }
    const std::string& what = words[0];
    if (what != "analog" && what != "noise" && what != "counter" && what != "pin" && what != "trigger") {
        error = "not a signal setting: \"" + what.substr(0, 40) + "\" (analog, noise, counter, pin or trigger)";
        return false;
    }
    if (words.size() > 2 && words[2] == "sequence") {
        error = "a sequence needs a card of its own: \"" + std::string(line.substr(0, 60)) + "\"";
        return false;
    }
    if (line.find_first_of(";\n") != std::string_view::npos) {
        error = "one setting at a time";
        return false;
    }
    if (what == "analog" && words.size() > 3 && words[2] == "file") {
        std::error_code failed;
        const std::string path = std::filesystem::absolute(words[3], failed).string();
        if (failed) {
            error = "no path of a file: \"" + words[3].substr(0, 60) + "\"";
            return false;
        }
        if (path.size() >= kAreaRecordingPathBytes) {
            error = "the recording's path is longer than " + std::to_string(kAreaRecordingPathBytes - 1) +
                    " bytes, more than a shared card holds";
            return false;
        }
        words[3] = path;
    }
    return true;
}

}  // namespace

bool ApplySignalSetting(std::string_view line, std::vector<DeviceCard>& cards, std::string& error) {
    std::vector<std::string> words;
    if (!SharedSignalWords(line, words, error)) return false;
    const std::string& what = words[0];
    std::string written;
    for (const std::string& word : words) written += (written.empty() ? "" : " ") + word;
    // Read on a copy of the first card's signals: a fault changes nothing.
    SimulationSettings parsed = cards.empty() ? DefaultSettings() : SignalSettingsOf(cards.front());
    std::string fault;
    if (!ApplySettingsText(written, parsed, fault)) {
        const std::size_t colon = fault.find(": ");
        error = "setting not understood: " + (colon != std::string::npos ? fault.substr(colon + 2) : fault);
        return false;
    }
    // The reader has checked the channel number.
    const int channel = words.size() > 1 && what != "noise" && what != "trigger" ? std::stoi(words[1]) : 0;
    for (DeviceCard& card : cards) {
        if (what == "analog") {
            card.SetSignal(channel, parsed.analog[channel]);
        } else if (what == "noise") {
            card.SetNoiseVolts(parsed.noiseVolts);
        } else if (what == "counter") {
            card.SetCounterFrequency(channel, parsed.counters[channel].inputFrequencyHz);
        } else if (what == "pin") {
            card.SetPinFixed(channel, parsed.pins[channel].directionFixed);
        } else {
            TriggerSetting trigger;
            trigger.mode = parsed.triggerManual               ? AreaTriggerMode::Manual
                           : parsed.triggerDelaySeconds < 0.0 ? AreaTriggerMode::Never
                                                              : AreaTriggerMode::After;
            trigger.delaySeconds =
                parsed.triggerDelaySeconds < 0.0 ? kDefaultTriggerDelaySeconds : parsed.triggerDelaySeconds;
            card.SetTrigger(trigger);
        }
    }
    return true;
}

bool LibrarySettingsFromEnvironment(SimulationSettings& settings, bool& given, std::string& error) {
    if (!SettingsFromEnvironment(settings, given, error)) return false;
    error = SharedDeviceConflict(settings);
    if (!error.empty()) return false;
    if (!settings.sharedDevice) return true;
    for (const std::string& line : settings.signalLines) {
        std::vector<std::string> words;
        if (!SharedSignalWords(line, words, error)) {
            error.insert(0, "QUARNSIM, ");
            return false;
        }
    }
    return true;
}
