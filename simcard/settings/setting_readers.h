// The handlers of the setting table: the card's settings and the scenario,
// each read by a reader of its own.
#pragma once

#include "setting_table.h"
#include "signal_setting.h"

namespace card_settings {
// A signal setting read into a value: the settings take it.
void KeepSignal(const SignalSetting& setting, SettingsBeingRead& reading);
void ReadCard(const SettingWords& words, SettingsBeingRead& reading);
void ReadTtl(const SettingWords& words, SettingsBeingRead& reading);
void ReadClock(const SettingWords& words, SettingsBeingRead& reading);
void ReadBuffer(const SettingWords& words, SettingsBeingRead& reading);
void ReadDevice(const SettingWords& words, SettingsBeingRead& reading);
void ReadSpectrumExtension(const SettingWords& words, SettingsBeingRead& reading);
void ReadQueryLatency(const SettingWords& words, SettingsBeingRead& reading);
}  // namespace card_settings

namespace scenario_settings {
void ReadFail(const SettingWords& words, SettingsBeingRead& reading);
void ReadReady(const SettingWords& words, SettingsBeingRead& reading);
void ReadDeliver(const SettingWords& words, SettingsBeingRead& reading);
void ReadSpectrum(const SettingWords& words, SettingsBeingRead& reading);
void ReadDescribe(const SettingWords& words, SettingsBeingRead& reading);
void ReadDescriptions(const SettingWords& words, SettingsBeingRead& reading);
}  // namespace scenario_settings
