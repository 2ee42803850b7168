// Every setting the card reads, each keyword once: what kind of setting it
// is, its arguments, a line of help and the reader's handler for it. The
// settings reader, the panel's set and its help, and the check of the
// reference's tables all take the settings from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setting_words.h"
#include "settings.h"

enum class SettingKind {
    Card,         // how the card is made: its identities, clock, buffer, sharing
    Signal,       // what its inputs see; the panel's set changes it on a card that runs
    OwnCardOnly,  // only a card of its own can have it
    Scenario,     // scripted results for tests, on a card of its own
};

// What a handler reads a line into.
struct SettingsBeingRead {
    SimulationSettings& settings;
    bool cardsGiven = false;         // the first card line replaces the default cards
    bool needsCardOfItsOwn = false;  // this line: set by a handler for a form that scripts reads
};

// Its handler: a signal setting is read into a value (which the settings
// keep, or the panel's set gives a card that runs); any other setting into
// the settings.
struct SettingEntry {
    std::string_view keyword;
    SettingKind kind;
    std::string_view arguments;
    std::string_view help;
    std::string_view example;  // a whole line, for a signal setting the panel's help shows
    void (*read)(const LineWords& words, SettingsBeingRead& reading);
    SignalSetting (*readSignal)(const LineWords& words);
};

const std::vector<SettingEntry>& SettingTable();

// The entry of a keyword; nullptr for none.
const SettingEntry* FindSetting(std::string_view keyword);

// The keywords of a kind as a sentence lists them: "a, b or c".
std::string KeywordsOfKind(SettingKind kind);
