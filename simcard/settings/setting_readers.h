// The handlers of the setting table: the card's settings and the scenario,
// each read by a reader of its own.
#pragma once

#include "setting_table.h"
#include "signal_setting.h"

namespace card_settings {
// A signal setting read into a value: the settings take it.
void KeepSignal(const SignalSetting& setting, SettingsBeingRead& reading);
void ReadCard(const LineWords& words, SettingsBeingRead& reading);
void ReadTtl(const LineWords& words, SettingsBeingRead& reading);
void ReadClock(const LineWords& words, SettingsBeingRead& reading);
void ReadBuffer(const LineWords& words, SettingsBeingRead& reading);
void ReadDevice(const LineWords& words, SettingsBeingRead& reading);
void ReadSpectrumExtension(const LineWords& words, SettingsBeingRead& reading);
void ReadQueryLatency(const LineWords& words, SettingsBeingRead& reading);
}  // namespace card_settings

namespace scenario_settings {
void ReadFail(const LineWords& words, SettingsBeingRead& reading);
void ReadReady(const LineWords& words, SettingsBeingRead& reading);
void ReadDeliver(const LineWords& words, SettingsBeingRead& reading);
void ReadSpectrum(const LineWords& words, SettingsBeingRead& reading);
void ReadDescribe(const LineWords& words, SettingsBeingRead& reading);
void ReadDescriptions(const LineWords& words, SettingsBeingRead& reading);
}  // namespace scenario_settings
