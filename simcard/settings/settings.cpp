/*
 * Builds the default settings and changes them by settings text, which comes from a file, an
 * environment variable or a caller. Each line is split into words, its keyword is looked up in the
 * setting table, and the entry's handler writes into the settings. The lines work on what earlier
 * ones left, and those of QUARNSIM come after those of the file. SharedDeviceConflict compares two
 * things that any line may set, so it gives its answer for the settings as read so far.
 */
#include "settings.h"

#include <cstdio>
#include <cstdlib>

#include "setting_readers.h"

SimulationSettings DefaultSettings() {
    SimulationSettings settings;
    settings.cards = {
        {0, "QV2-104233", "QV2 Multi-IO 16/4 (simuliert)"},
        {1, "QV2-104287", "QV2 Multi-IO 8/2 (simuliert)"},
    };
    // Each input is recognisable: input 0 gives the spectrum a clear peak,
    // 1 to 3 swing slowly enough to follow on a status line.
    const struct {
        double frequencyHz, amplitudeVolts, offsetVolts;
    } kInputs[4] = {{48.8, 2.5, 0.0}, {0.25, 4.0, 0.0}, {1.0, 1.0, 1.5}, {0.1, 0.5, -2.0}};
    for (int channel = 0; channel < kAnalogInputCount; ++channel) {
        AnalogSignal& signal = settings.analog[static_cast<std::size_t>(channel)];
        signal.kind = AnalogSignalKind::Sine;
        if (channel < 4) {
            signal.frequencyHz = kInputs[channel].frequencyHz;
            signal.amplitudeVolts = kInputs[channel].amplitudeVolts;
            signal.offsetVolts = kInputs[channel].offsetVolts;
        } else {
            // Input 4 gets 0.4 Hz and input 5 gets 0.45 Hz, so these inputs can be told apart by
            // their frequency.
            signal.frequencyHz = 0.2 + 0.05 * channel;
            signal.amplitudeVolts = 1.0;
        }
    }
    // Analog output 0 is wired back to input 15, so that a written voltage can be read.
    settings.analog[kLoopbackInput].kind = AnalogSignalKind::AnalogOutput;
    settings.analog[kLoopbackInput].outputChannel = 0;
    // The last pin is an input only: a program that toggles it gets an error.
    settings.pins[kTtlLineCount - 1].directionFixed = true;
    const double kCounterInputsHz[kCounterCount] = {1234.0, 50.0, 1000.0, 10.0};
    for (int counter = 0; counter < kCounterCount; ++counter) {
        settings.counters[static_cast<std::size_t>(counter)].inputFrequencyHz = kCounterInputsHz[counter];
    }
    return settings;
}

namespace {

// The line must have at least one word; ApplySettingsText skips the empty ones.
void ApplyLine(const LineWords& words, SettingsBeingRead& reading) {
    const SettingEntry* entry = FindSetting(words[0]);
    if (entry == nullptr) throw SettingFault{"unbekannte Angabe " + Quoted(words[0])};
    // Set anew for each line, so that nothing carries over from the line before. The reading step
    // below can still raise it for a signal whose kind does not need a card of its own but whose
    // form does, such as a sequence.
    reading.needsCardOfItsOwn = entry->kind == SettingKind::OwnCardOnly || entry->kind == SettingKind::Scenario;
    if (entry->readSignal != nullptr) {
        card_settings::KeepSignal(entry->readSignal(words), reading);
    } else {
        entry->read(words, reading);
    }
    // Only the first such line is kept, cut to 40 characters, for SharedDeviceConflict to quote.
    if (reading.needsCardOfItsOwn && reading.settings.privateOnlySetting.empty()) {
        reading.settings.privateOnlySetting = std::string(words.TextFrom(0).substr(0, 40));
    }
}

}  // namespace

// The lines before a faulty one stay applied, so after false the settings are partly changed. The
// reading state lives for one call: cardsGiven starts as false for each text.
bool ApplySettingsText(std::string_view text, SimulationSettings& settings, std::string& error) {
    SettingsBeingRead reading{settings};
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const LineWords words(line);
        // Skipped lines are counted all the same, so the number in an error matches the text. A
        // '#' makes a comment only at the start of the first word.
        if (words.Count() == 0 || words[0][0] == '#') continue;
        try {
            ApplyLine(words, reading);
        } catch (const SettingFault& fault) {
            error = "Zeile " + std::to_string(lineNumber) + ": " + fault.message;
            return false;
        }
    }
    return true;
}

std::string SharedDeviceConflict(const SimulationSettings& settings) {
    if (!settings.sharedDevice || settings.privateOnlySetting.empty()) return std::string();
    return "device shared geht nicht mit \"" + settings.privateOnlySetting + "\": das braucht eine eigene Karte";
}

bool IsSharedDeviceName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (const char character : name) {
        const bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                             (character >= '0' && character <= '9') || character == '_' || character == '-' ||
                             character == '.';
        if (!allowed) return false;
    }
    return true;
}

namespace {

// False also for a folder, which opens but cannot be read, and for a read
// that fails midway.
bool ReadWholeFile(const char* path, std::string& text) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
    // fread gives 0 at the end of the file and on an error alike; only ferror, asked before the
    // file is closed, tells them apart.
    const bool complete = std::ferror(file) == 0;
    std::fclose(file);
    return complete;
}

}  // namespace

bool SettingsFromEnvironment(SimulationSettings& settings, bool& given, std::string& error) {
    std::string fault;
    given = false;
    // A variable that is set but empty counts as not given, and no file is opened.
    if (const char* path = std::getenv("QUARNSIM_SETTINGS"); path != nullptr && *path != '\0') {
        given = true;
        std::string text;
        if (!ReadWholeFile(path, text)) {
            error = std::string("Datei nicht lesbar: ") + path;
            return false;
        }
        if (!ApplySettingsText(text, settings, fault)) {
            error = std::string(path) + ", " + fault;
            return false;
        }
    }
    if (const char* inline_ = std::getenv("QUARNSIM"); inline_ != nullptr) {
        given = given || *inline_ != '\0';
        std::string text = inline_;
        for (char& character : text) {
            // Each ';' starts a new line, so a fault in the second setting is reported as "Zeile
            // 2", and a comment ends at the next ';'. No value given this way can hold a ';'
            // itself.
            if (character == ';') character = '\n';
        }
        if (!ApplySettingsText(text, settings, fault)) {
            error = "QUARNSIM, " + fault;
            return false;
        }
    }
    return true;
}
