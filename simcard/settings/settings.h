// What the simulated card is and does, read from the settings text that the
// user or a test gives it: the cards, their signals, their timing, and a
// scenario that scripts results (failures, ready counts, delivered counts).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "card_signals.h"
#include "library_functions.h"
#include "recording.h"
#include "signal_setting.h"

// Uses of a function, counted from 1.
// 64 bits, so that no count of calls comes round again.
struct UseRange {
    std::uint64_t first = 1;
    std::uint64_t last = 1;
    bool Contains(std::uint64_t use) const { return use >= first && use <= last; }
};

struct ScriptedFailure {
    LibraryFunction function = LibraryFunction::GetFirstDevice;
    UseRange uses;
    std::int32_t code = 0;
};

enum class DescriptionMode {
    Normal,        // the card's descriptions
    None,          // GetErrorDescription writes nothing
    Unterminated,  // GetErrorDescription fills its buffer but the last byte, without a NUL
};

// A list of counts for successive calls; the last one stays in force.
using CountScript = std::vector<std::uint32_t>;

// The power-on signals are what a card of its own is made with, and what a
// shared card takes at its first use.
struct SimulationSettings : PowerOnSignals {
    std::vector<CardIdentity> cards;
    std::vector<std::uint32_t> ttlSequence;

    bool virtualClock = false;
    std::int64_t virtualMicrosecondsPerCall = 1000;
    std::uint32_t bufferValuesPerChannel = 1u << 20;
    bool spectrumExtension = true;
    // How long a count query takes with the real clock, as one round trip to
    // a USB card does; so a program that polls without a pause (bradask and
    // spelrin between blocks) stays below 5 % of a core instead of spinning.
    std::int64_t queryLatencyMicroseconds = 500;

    // "device shared [<name>]": the process uses that shared card (the
    // user's default one without a name) in place of a card of its own.
    bool sharedDevice = false;
    std::string sharedDeviceName;
    // The signal settings (analog, noise, counter, pin, trigger) but their
    // sequences, which a shared card takes as the panel's set gives them.
    std::vector<SignalSetting> signalSettings;
    // The first setting that only a card of its own can have (the virtual
    // clock, a sequence, the scenario); empty when none.
    std::string privateOnlySetting;

    // The scenario.
    std::vector<ScriptedFailure> failures;
    CountScript analogReadyCounts, counterReadyCounts;
    CountScript analogDeliveredCounts, counterDeliveredCounts, ttlDeliveredCounts, spectrumDeliveredCounts;
    std::vector<double> spectrumValues;  // when not empty: what every spectrum read delivers
    std::vector<std::pair<std::int32_t, std::string>> descriptions;
    DescriptionMode descriptionMode = DescriptionMode::Normal;
};

// The card as it is without any settings: the cards, signals and timing the README lists.
SimulationSettings DefaultSettings();

// Applies the settings text, line by line, to settings. On a fault, error
// says where and what ("Zeile 3: ...") and the function returns false.
bool ApplySettingsText(std::string_view text, SimulationSettings& settings, std::string& error);

// The settings of the environment: the file QUARNSIM_SETTINGS names, then
// the lines of QUARNSIM (separated by ';'). given: either was set (not
// empty). On a fault, error says where and what, and the result is false.
bool SettingsFromEnvironment(SimulationSettings& settings, bool& given, std::string& error);

// Why the settings cannot go with "device shared" (empty when they can).
std::string SharedDeviceConflict(const SimulationSettings& settings);

// A name of a shared card: 1 to 32 letters, digits, '_', '-' or '.', so
// that it is safe in the name of a shared memory object.
bool IsSharedDeviceName(std::string_view name);
