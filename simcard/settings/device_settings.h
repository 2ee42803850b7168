// Settings and the device's lasting state: a new area made from settings, and
// one signal setting line applied to cards that exist (the panel's set, and
// the signal settings of a process that attaches to a shared card).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "device_area.h"
#include "device_card.h"
#include "settings.h"
#include "signal_setting.h"

// Fills a new area: the settings' cards (their identities) with their signals.
void MakeDeviceArea(DeviceArea& area, const SimulationSettings& settings);

// Reads one signal setting line (analog, noise, counter, pin, trigger; no
// sequence, which only a card of its own can script) as a shared card keeps
// it. On a fault error says what was wrong and the result is false.
bool ReadSharedSignalSetting(std::string_view line, SignalSetting& setting, std::string& error);

// Gives every given card the signal setting.
void ApplySignalSetting(const SignalSetting& setting, std::vector<DeviceCard>& cards);

// The settings of the environment as the library takes them (see
// SettingsFromEnvironment): readable, and, when they share a card, without
// what only a card of its own can have and with signal settings that a
// shared card holds (a recording's path made absolute). On a fault, error gives what error -2's description
// names, and the result is false.
bool LibrarySettingsFromEnvironment(SimulationSettings& settings, bool& given, std::string& error);
