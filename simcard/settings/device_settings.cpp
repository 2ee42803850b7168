/*
 * Carries settings into the cards of a device area. MakeDeviceArea fills a new area once, while
 * later changes arrive as a text line that ReadSharedSignalSetting turns into a SignalSetting,
 * which ApplySignalSetting then gives to the cards through CardChange.
 * LibrarySettingsFromEnvironment prepares the signal settings of the environment in the same form,
 * so both routes pass recording paths through AbsoluteRecordingPath.
 */
#include "device_settings.h"

#include <filesystem>
#include <sstream>
#include <system_error>
#include <variant>

#include "setting_table.h"

void MakeDeviceArea(DeviceArea& area, const SimulationSettings& settings) {
    // Cards beyond kDeviceAreaCards are left out, which also keeps the index inside area.cards.
    const std::size_t cardCount = std::min<std::size_t>(settings.cards.size(), kDeviceAreaCards);
    for (std::size_t index = 0; index < cardCount; ++index)
        DeviceCard(area.cards[index]).Make(settings.cards[index], settings);
    // Stored last and with release order: a process that loads the count with acquire order and
    // sees it also sees the finished cards.
    area.cardCount.store(static_cast<std::uint32_t>(cardCount), std::memory_order_release);
}

namespace {

// A recording as a shared card keeps it: its path absolute, as every process
// finds it, and short enough for the card's record.
bool AbsoluteRecordingPath(std::string_view written, std::string& path, std::string& error) {
    std::error_code failed;
    // A relative path is resolved against this process's current directory, which another process
    // need not share. The overload with an error code reports a failure without throwing; whether
    // the file exists is not tested.
    path = std::filesystem::absolute(std::string(written), failed).string();
    if (failed) {
        error = "no path of a file: \"" + std::string(written.substr(0, 60)) + "\"";
        return false;
    }
    // A path of exactly kAreaRecordingPathBytes bytes is refused too; the longest one taken is a
    // byte shorter, as the message says.
    if (path.size() >= kAreaRecordingPathBytes) {
        error = "the recording's path is longer than " + std::to_string(kAreaRecordingPathBytes - 1) +
                " bytes, more than a shared card holds";
        return false;
    }
    return true;
}

// The settings' recording as a shared card keeps it; the values loaded with
// the settings stay.
bool MakeRecordingPathAbsolute(SignalSetting& setting, std::string& error) {
    auto* analog = std::get_if<AnalogInputSetting>(&setting);
    if (analog == nullptr || analog->signal.kind != AnalogSignalKind::Recording) return true;
    std::string& path = analog->signal.recordingSource.path;
    // The path is source and target at once. The call works on a copy, because it overwrites path
    // before the error message quotes the text as written.
    return AbsoluteRecordingPath(std::string(path), path, error);
}

// std::visit needs a call operator for each kind a SignalSetting can hold, so the sequences have
// one as well, though it does nothing.
struct CardChange {
    DeviceCard& card;
    void operator()(const AnalogInputSetting& setting) const { card.SetSignal(setting.input, setting.signal); }
    void operator()(const NoiseSetting& setting) const { card.SetNoiseVolts(setting.volts); }
    void operator()(const CounterFrequencySetting& setting) const {
        card.SetCounterFrequency(setting.counter, setting.hertz);
    }
    void operator()(const PinDirectionSetting& setting) const { card.SetPinFixed(setting.pin, setting.fixed); }
    void operator()(const TriggerSetting& setting) const { card.SetTrigger(setting); }
    // A sequence scripts reads, which a shared card does not; none is read for one.
    void operator()(const CounterSequenceSetting&) const {}
    void operator()(const PinSequenceSetting&) const {}
};

}  // namespace

bool ReadSharedSignalSetting(std::string_view line, SignalSetting& setting, std::string& error) {
    std::vector<std::string> words;
    std::istringstream wordStream{std::string(line)};
    for (std::string word; wordStream >> word;) words.push_back(word);
    if (words.empty()) {
        error = "no setting given";
        return false;
    }
    const SettingEntry* entry = FindSetting(words[0]);
    if (entry == nullptr || entry->kind != SettingKind::Signal) {
        error = "not a signal setting: " + Quoted(words[0]) + " (" + KeywordsOfKind(SettingKind::Signal) + ")";
        return false;
    }
    // In "analog 2 sequence 1 2" the word after the channel is the third, index 2; counter and pin
    // lines are built alike.
    if (words.size() > 2 && words[2] == "sequence") {
        error = "a sequence needs a card of its own: \"" + std::string(line.substr(0, 60)) + "\"";
        return false;
    }
    if (line.find_first_of(";\n") != std::string_view::npos) {
        error = "one setting at a time";
        return false;
    }
    // The path is checked before the file is read, which may take long;
    // the recording as read is kept under its absolute path.
    std::string recordingPath;
    // At least four words are needed before words[3] may be read: "analog 2 file tone.wav" has its
    // path there.
    const bool recording = words[0] == "analog" && words.size() > 3 && words[2] == "file";
    if (recording && !AbsoluteRecordingPath(words[3], recordingPath, error)) return false;
    // The reader reports a bad line by throwing; here that becomes the false and the error text
    // that callers of this function expect.
    try {
        setting = entry->readSignal(LineWords(line));
    } catch (const SettingFault& fault) {
        error = "setting not understood: " + fault.message;
        return false;
    }
    if (recording) std::get<AnalogInputSetting>(setting).signal.recordingSource.path = recordingPath;
    return true;
}

void ApplySignalSetting(const SignalSetting& setting, std::vector<DeviceCard>& cards) {
    for (DeviceCard& card : cards) std::visit(CardChange{card}, setting);
}

bool LibrarySettingsFromEnvironment(SimulationSettings& settings, bool& given, std::string& error) {
    if (!SettingsFromEnvironment(settings, given, error)) return false;
    // An empty text means that there is no conflict.
    error = SharedDeviceConflict(settings);
    if (!error.empty()) return false;
    // A card of its own keeps its recording paths as they were written.
    if (!settings.sharedDevice) return true;
    for (SignalSetting& setting : settings.signalSettings) {
        if (!MakeRecordingPathAbsolute(setting, error)) {
            error.insert(0, "QUARNSIM, ");
            return false;
        }
    }
    return true;
}
