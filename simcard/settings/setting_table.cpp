/*
 * Holds the one list of setting keywords and searches it. A row joins a keyword and its kind with
 * help texts and the function that reads its line. FindSetting gives the row for a keyword,
 * through which the caller reaches that function, and KeywordsOfKind names the rows of a kind for
 * messages. Both go through the same list, so a new row is found and named without a change to
 * either.
 */
#include "setting_table.h"

#include "setting_readers.h"

namespace {

using card_settings::ReadBuffer;
using card_settings::ReadCard;
using card_settings::ReadClock;
using card_settings::ReadDevice;
using card_settings::ReadQueryLatency;
using card_settings::ReadSpectrumExtension;
using card_settings::ReadTtl;
using scenario_settings::ReadDeliver;
using scenario_settings::ReadDescribe;
using scenario_settings::ReadDescriptions;
using scenario_settings::ReadFail;
using scenario_settings::ReadReady;
using scenario_settings::ReadSpectrum;

constexpr SettingKind kCard = SettingKind::Card;
constexpr SettingKind kSignal = SettingKind::Signal;
// Marks ttl alone. The virtual clock needs a card of its own too, but "clock real" does not, so
// clock is of kind kCard and ReadClock sets needsCardOfItsOwn when it meets "virtual".
constexpr SettingKind kOwnCardOnly = SettingKind::OwnCardOnly;
constexpr SettingKind kScenario = SettingKind::Scenario;

}  // namespace

// The table is built at the first call, which C++ makes safe between threads, and is const from
// then on. Pointers to its rows therefore stay valid while the program runs.
const std::vector<SettingEntry>& SettingTable() {
    // The last two places of a row are its readers, and just one of them is set. Signal rows set
    // the second, which returns a SignalSetting; the other rows set the first, which writes into
    // SettingsBeingRead. ReadSharedSignalSetting calls readSignal once it has checked the kind, so
    // a row of kind kSignal without it would make that call fail.
    static const std::vector<SettingEntry> kTable = {
        {"card", kCard, "<id> <serial> [<name>] | none", "a card; the first card line replaces the default cards", "",
         ReadCard, nullptr},
        {"analog", kSignal,
         "<channel> sine <Hz> <amplitude V> [<offset V>] | constant <V> | sequence <V> ... | index | output <n> | "
         "file <path> [<volts per full scale> | rate <Hz>]",
         "an input's signal", "analog 2 sine 5 1", nullptr, ReadAnalogSetting},
        {"noise", kSignal, "<V>", "the noise on the sines (RMS)", "noise 0.01", nullptr, ReadNoiseSetting},
        {"counter", kSignal, "<channel> frequency <Hz> | sequence <n> ...", "what a counter input sees",
         "counter 0 frequency 500", nullptr, ReadCounterSetting},
        {"pin", kSignal, "<pin> fixed | switchable | sequence <state> ...",
         "whether the pin's direction is fixed, or what its reads deliver", "pin 3 fixed", nullptr, ReadPinSetting},
        {"trigger", kSignal, "after <seconds> | never | manual",
         "when the external trigger event comes after StartMeasure", "trigger manual", nullptr, ReadTriggerSetting},
        {"ttl", kOwnCardOnly, "sequence <n> ...", "the n-th TTL read delivers the n-th word", "", ReadTtl, nullptr},
        {"clock", kCard, "real | virtual [<microseconds>]",
         "the monotonic clock, or time that moves on by a step at every library call (a card of its own only)", "",
         ReadClock, nullptr},
        {"buffer", kCard, "<values>", "values per channel the card holds before it overruns", "", ReadBuffer, nullptr},
        {"device", kCard, "shared [<name>]", "use the user's shared card of that name in place of a card of its own",
         "", ReadDevice, nullptr},
        {"spectrum_extension", kCard, "on | off", "whether the card reports the spectrum extension", "",
         ReadSpectrumExtension, nullptr},
        {"query_latency", kCard, "<microseconds>", "how long a count query takes with the real clock", "",
         ReadQueryLatency, nullptr},
        {"fail", kScenario, "<function> <use> <code>", "the use-th call of the function returns the code", "", ReadFail,
         nullptr},
        {"ready", kScenario, "AD | CT <n> ...", "the n-th count query reports the n-th count", "", ReadReady, nullptr},
        {"deliver", kScenario, "AD | CT | TTL | FFT <n> ...", "the n-th read delivers at most the n-th count", "",
         ReadDeliver, nullptr},
        {"spectrum", kScenario, "values <magnitude> ...", "every spectrum read delivers these magnitudes", "",
         ReadSpectrum, nullptr},
        {"describe", kScenario, "<code> <text>", "the description of an error number", "", ReadDescribe, nullptr},
        {"descriptions", kScenario, "normal | none | unterminated",
         "GetErrorDescription writes descriptions, nothing, or a buffer without a NUL", "", ReadDescriptions, nullptr},
    };
    return kTable;
}

const SettingEntry* FindSetting(std::string_view keyword) {
    for (const SettingEntry& entry : SettingTable()) {
        // The match is exact and heeds case: "Analog" finds nothing. The first match is returned,
        // so a second row with the same keyword would not be reached.
        if (entry.keyword == keyword) return &entry;
    }
    return nullptr;
}

std::string KeywordsOfKind(SettingKind kind) {
    // The views point into the static table, so they need no copies of the keywords.
    std::vector<std::string_view> keywords;
    for (const SettingEntry& entry : SettingTable()) {
        if (entry.kind == kind) keywords.push_back(entry.keyword);
    }
    std::string sentence;
    for (std::size_t index = 0; index < keywords.size(); ++index) {
        // No separator stands before the first keyword, " or " before the last and a comma before
        // the others. The signal rows give "analog, noise, counter, pin or trigger"; a kind with
        // one row gives just its keyword, and one without rows an empty text.
        if (index > 0) sentence += index + 1 == keywords.size() ? " or " : ", ";
        sentence += keywords[index];
    }
    return sentence;
}
