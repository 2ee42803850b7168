/*
 * Puts signals and triggers into words by passing each one on with the form wanted, shown or
 * setting words.
 */
#include "card_status.h"

#include "signal_setting.h"

std::string SignalText(const AnalogSignal& signal) { return AnalogSignalWords(signal, SignalForm::Shown); }

std::string SignalSettingWords(const AnalogSignal& signal) {
    return AnalogSignalWords(signal, SignalForm::SettingWords);
}

std::string TriggerText(const CardStatus& card) { return TriggerWords(card.trigger, SignalForm::Shown); }
