// The card's settings: its identities, signals, clock, buffer and sharing.
#include <limits>

#include "setting_readers.h"

namespace {

constexpr std::size_t kMaximumCards = 64;
// 1u << 26 is 67,108,864 values per channel, the upper limit that ReadBuffer hands to the parser.
constexpr std::uint32_t kMaximumBufferValues = 1u << 26;

}  // namespace

namespace card_settings {

// Kept as a value too, for a shared card that takes it as the panel's set
// gives it; a sequence needs a card of its own.
void KeepSignal(const SignalSetting& setting, SettingsBeingRead& reading) {
    ApplySignal(setting, reading.settings);
    if (NeedsCardOfItsOwn(setting)) {
        reading.needsCardOfItsOwn = true;
    } else {
        reading.settings.signalSettings.push_back(setting);
    }
}

void ReadCard(const LineWords& words, SettingsBeingRead& reading) {
    std::vector<CardIdentity>& cards = reading.settings.cards;
    ExpectWords(words, 2, kAnyNumberOfWords);
    // Only the first card line drops the cards that were there before; later lines add to the
    // list.
    if (!reading.cardsGiven) cards.clear();
    reading.cardsGiven = true;
    // "card none" also drops cards that earlier lines gave. With a further word behind it, "none"
    // is taken for a card ID instead.
    if (words[1] == "none" && words.Count() == 2) {
        cards.clear();
        return;
    }
    // The keyword counts as a word: two were enough for "card none", but an identity needs an ID
    // and a serial number as well.
    ExpectWords(words, 3, kAnyNumberOfWords);
    CardIdentity card;
    card.cardId = ParseInteger<std::int32_t>(words[1], 0, std::numeric_limits<std::int32_t>::max());
    card.serialNumber = std::string(words[2]);
    card.name = std::string(words.TextFrom(3));
    // IDs and serial numbers must each be unique, so a card that shares just one of them with an
    // earlier card is refused.
    for (const CardIdentity& other : cards) {
        if (other.cardId == card.cardId) throw SettingFault{"Karten-ID doppelt: " + Quoted(words[1])};
        if (other.serialNumber == card.serialNumber) throw SettingFault{"Seriennummer doppelt: " + Quoted(words[2])};
    }
    // Tested before the card is added: the 64th card finds 63 in the list and is taken, the 65th
    // finds 64 and is refused.
    if (cards.size() == kMaximumCards) throw SettingFault{"zu viele Karten"};
    cards.push_back(card);
}

void ReadTtl(const LineWords& words, SettingsBeingRead& reading) {
    ExpectWords(words, 3, kAnyNumberOfWords);
    if (words[1] != "sequence") throw SettingFault{"erwartet sequence: " + Quoted(words[1])};
    // The whole script is replaced, so the last ttl line counts.
    reading.settings.ttlSequence = ParseCounts(words, 2);
}

void ReadClock(const LineWords& words, SettingsBeingRead& reading) {
    SimulationSettings& settings = reading.settings;
    ExpectWords(words, 2, 3);
    // "clock real 5" matches neither this branch nor the next and ends in the throw, since only
    // the virtual clock takes a step.
    if (words[1] == "real" && words.Count() == 2) {
        settings.virtualClock = false;
    } else if (words[1] == "virtual") {
        // Time that moves with the calls is this process's own.
        reading.needsCardOfItsOwn = true;
        settings.virtualClock = true;
        // Without a third word the step keeps the value it had. The upper limit of 1,000,000,000
        // microseconds is 1000 seconds a call.
        if (words.Count() == 3)
            settings.virtualMicrosecondsPerCall = ParseInteger<std::int64_t>(words[2], 0, 1000000000);
    } else {
        throw SettingFault{"erwartet real oder virtual: " + Quoted(words[1])};
    }
}

void ReadBuffer(const LineWords& words, SettingsBeingRead& reading) {
    ExpectWords(words, 2, 2);
    reading.settings.bufferValuesPerChannel = ParseInteger<std::uint32_t>(words[1], 1, kMaximumBufferValues);
}

void ReadDevice(const LineWords& words, SettingsBeingRead& reading) {
    SimulationSettings& settings = reading.settings;
    ExpectWords(words, 2, 3);
    if (words[1] != "shared") throw SettingFault{"erwartet shared: " + Quoted(words[1])};
    settings.sharedDevice = true;
    // A plain "device shared" after "device shared lab" must not keep the name "lab".
    settings.sharedDeviceName.clear();
    if (words.Count() == 3) {
        if (!IsSharedDeviceName(words[2])) {
            throw SettingFault{"Name einer gemeinsamen Karte: 1 bis 32 Zeichen aus A-Z, a-z, 0-9, _, - und .: " +
                               Quoted(words[2])};
        }
        settings.sharedDeviceName = std::string(words[2]);
    }
}

void ReadSpectrumExtension(const LineWords& words, SettingsBeingRead& reading) {
    ExpectWords(words, 2, 2);
    reading.settings.spectrumExtension = ParseSwitch(words[1]);
}

void ReadQueryLatency(const LineWords& words, SettingsBeingRead& reading) {
    ExpectWords(words, 2, 2);
    reading.settings.queryLatencyMicroseconds = ParseInteger<std::int64_t>(words[1], 0, 1000000);
}

}  // namespace card_settings
