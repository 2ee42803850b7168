/*
 * Carries out the panel's commands on the cards of one shared area. Attach checks the name, opens
 * or makes the area and hands back the object that owns it. Status, FindCard and ReadStream walk
 * the area's records directly. The commands first collect the chosen cards through Cards or
 * PluggedCards and change something only once that has succeeded. Pin and output writes and
 * InputSignal go through a CardSession kept for each card, so that they meet the same checks and
 * error codes as a program does.
 */
#include "device_control.h"

#include <algorithm>
#include <charconv>

#include "card_session.h"
#include "device_card.h"
#include "device_settings.h"
#include "error_codes.h"
#include "setting_table.h"
#include "settings.h"
#include "shared_area.h"
#include "signal_setting.h"

namespace {

// The whole text must parse as a number to count as an ID: "12" does, while "12a" stops early and
// can match only as a serial number. A serial number made of digits matches too, so one text may
// fit two cards.
bool NamesCard(const CardIdentity& identity, std::string_view idOrSerial) {
    std::int32_t number = -1;
    const auto parsed = std::from_chars(idOrSerial.data(), idOrSerial.data() + idOrSerial.size(), number);
    const bool isNumber = parsed.ec == std::errc() && parsed.ptr == idOrSerial.data() + idOrSerial.size();
    return (isNumber && identity.cardId == number) || identity.serialNumber == idOrSerial;
}

// A card's error as the panel reports it: its number and the card's text.
bool Succeeded(std::int32_t result, std::string& error) {
    if (result == kSuccess) return true;
    error = "error " + std::to_string(result) + ": " + DescribeErrorCode(result);
    return false;
}

// Turns a bit mask into channel numbers in rising order: 0b1011 with count 4 gives 0, 1, 3. The
// count must not exceed 32, the width of the mask, which device_area.h asserts for inputs,
// counters and pins.
std::vector<int> Channels(std::uint32_t mask, int count) {
    std::vector<int> channels;
    for (int channel = 0; channel < count; ++channel) {
        if ((mask & (1u << channel)) != 0) channels.push_back(channel);
    }
    return channels;
}

}  // namespace

DeviceControl::DeviceControl(std::unique_ptr<SharedArea> area)
    : area_(std::move(area)), sessionSettings_(std::make_unique<SimulationSettings>(DefaultSettings())) {}

// Defaulted here, where the types that the header only declares are complete. Members go in
// reverse order of declaration, so the sessions end before the clock, the settings and the area
// they were made with.
DeviceControl::~DeviceControl() = default;

const std::string& DeviceControl::AreaName() const { return area_->Name(); }

std::unique_ptr<DeviceControl> DeviceControl::Attach(const std::string& areaName, std::string& error) {
    // An empty name passes, as it stands for the user's default card. The message quotes at most
    // 40 characters of a refused name, so that a very long one cannot flood it.
    if (!areaName.empty() && !IsSharedDeviceName(areaName)) {
        error =
            "not a name of a shared card: \"" + areaName.substr(0, 40) + "\" (1 to 32 of A-Z, a-z, 0-9, _, - and .)";
        return nullptr;
    }
    const SimulationSettings defaults = DefaultSettings();
    AreaProblem problem;
    std::unique_ptr<SharedArea> area = SharedArea::Open(
        areaName, [&](DeviceArea& made) { MakeDeviceArea(made, defaults); }, problem);
    if (area == nullptr) {
        error = problem.english;
        return nullptr;
    }
    // The constructor is private, which rules out make_unique here.
    return std::unique_ptr<DeviceControl>(new DeviceControl(std::move(area)));
}

bool DeviceControl::AreaNameFromEnvironment(std::string& areaName, std::string& error) {
    SimulationSettings settings = DefaultSettings();
    bool given = false;
    std::string fault;
    if (!LibrarySettingsFromEnvironment(settings, given, fault)) {
        error = "the card's settings are faulty: " + fault;
        return false;
    }
    // Only settings that were given can be refused here. Without them the flag is not looked at,
    // and the name is the one that the defaults hold.
    if (given && !settings.sharedDevice) {
        error =
            "the settings (QUARNSIM, QUARNSIM_SETTINGS) give each program a card of its own; "
            "add \"device shared [<name>]\" to share one";
        return false;
    }
    areaName = settings.sharedDeviceName;
    return true;
}

bool DeviceControl::CardMayExist(const std::string& areaName, std::string_view idOrSerial) {
    if (SharedArea::Exists(areaName)) return true;
    // Attach makes a missing area with the default cards.
    const SimulationSettings defaults = DefaultSettings();
    return std::any_of(defaults.cards.begin(), defaults.cards.end(),
                       [&](const CardIdentity& card) { return NamesCard(card, idOrSerial); });
}

// Uses the reader that Set uses, so the two cannot disagree about a line. What is read is dropped,
// and no card is needed.
bool DeviceControl::CheckSetting(std::string_view settingLine, std::string& error) {
    SignalSetting setting;
    return ReadSharedSignalSetting(settingLine, setting, error);
}

std::vector<std::string_view> DeviceControl::SignalSettingExamples() {
    std::vector<std::string_view> examples;
    for (const SettingEntry& entry : SettingTable()) {
        if (entry.kind == SettingKind::Signal) examples.push_back(entry.example);
    }
    return examples;
}

bool DeviceControl::RemoveArea(const std::string& areaName) { return SharedArea::Remove(areaName); }

// Builds the status afresh at each call from the area's present contents and keeps nothing between
// calls. Cards appear in the order of the area's records, unplugged ones included.
DeviceStatus DeviceControl::Status() const {
    DeviceStatus status;
    status.areaName = area_->Name();
    status.systemName = SharedArea::SystemName(area_->Name());
    const AreaUsers users = area_->Users();
    status.processesInTable = users.inTable;
    status.processesBeyondTable = users.beyondTable;
    status.tableSlots = kAttachedProcessSlots;
    for (CardRecord& record : AreaCards(area_->Area())) {
        const DeviceCard card(record);
        CardStatus shown;
        const CardIdentity identity = card.Identity();
        shown.cardId = identity.cardId;
        shown.serialNumber = identity.serialNumber;
        shown.name = identity.name;
        shown.plugged = DeviceCard::IsPlugged(card.Presence());
        // The picture is taken once, so that the owner and the figures shown with it come from the
        // same read.
        const MeasurementPicture picture = card.Picture();
        MeasurementStatus& measurement = shown.measurement;
        // A process that was killed may leave its identity as the owner, so a nonzero owner alone
        // does not prove a measurement. When the owner is dead, the fields below keep their zero
        // defaults instead of showing its last figures.
        measurement.running = picture.owner != 0 && ProcessIsAlive(picture.owner);
        if (measurement.running) {
            measurement.processId = ProcessIdOf(picture.owner);
            measurement.program = picture.program;
            measurement.analogRate = picture.analogRate;
            measurement.counterRate = picture.counterRate;
            measurement.analogChannels = Channels(picture.analogChannels, kAnalogInputCount);
            measurement.counterChannels = Channels(picture.counterChannels, kCounterCount);
            measurement.ttlLines = Channels(picture.ttlLines, kTtlLineCount);
            measurement.waitingForTrigger = picture.waitingForTrigger;
            measurement.valuesDelivered = picture.valuesDelivered;
            measurement.overruns = picture.overruns;
            measurement.latestVolts = picture.latestVolts;
            measurement.number = picture.number;
        }
        for (int input = 0; input < kAnalogInputCount; ++input) {
            shown.inputs[input] = card.Signal(input);
            shown.inputModes[input] = card.InputMode(input);
        }
        shown.noiseVolts = card.NoiseVolts();
        for (int counter = 0; counter < kCounterCount; ++counter) {
            shown.counterFrequencies[counter] = card.CounterFrequency(counter);
        }
        for (int pin = 0; pin < kTtlLineCount; ++pin) {
            shown.pinHigh[pin] = card.PinState(pin) != 0;
            shown.pinFixed[pin] = card.PinFixed(pin);
        }
        for (int output = 0; output < kAnalogOutputCount; ++output)
            shown.outputVolts[output] = card.OutputVolts(output);
        shown.trigger = card.Trigger();
        status.cards.push_back(shown);
    }
    return status;
}

// The first match in the area's order wins, and cardId is left as it was when there is none.
bool DeviceControl::FindCard(std::string_view idOrSerial, std::int32_t& cardId) const {
    for (CardRecord& record : AreaCards(area_->Area())) {
        const CardIdentity identity = DeviceCard(record).Identity();
        if (NamesCard(identity, idOrSerial)) {
            cardId = identity.cardId;
            return true;
        }
    }
    return false;
}

std::unique_ptr<CardStreamReader> DeviceControl::ReadStream(std::int32_t cardId) const {
    // A reader follows the ring of a single card, so kAllCards has no meaning here.
    if (cardId == kAllCards) return nullptr;
    for (CardRecord& record : AreaCards(area_->Area())) {
        if (DeviceCard(record).Identity().cardId == cardId) return std::make_unique<CardStreamReader>(record.stream);
    }
    return nullptr;
}

// Appends to cards, so callers pass an empty vector. Whether a card is plugged in is not looked
// at; PluggedCards adds that.
bool DeviceControl::Cards(std::int32_t cardId, std::vector<DeviceCard>& cards, std::string& error) const {
    for (CardRecord& record : AreaCards(area_->Area())) {
        DeviceCard card(record);
        if (cardId == kAllCards || card.Identity().cardId == cardId) cards.push_back(card);
    }
    // With kAllCards an area without cards is a success with an empty list, and the command then
    // does nothing. With one ID, success means at least one card, which Session relies on when it
    // takes the front one.
    if (cards.empty() && cardId != kAllCards) {
        error = "no card with ID " + std::to_string(cardId);
        return false;
    }
    return true;
}

// Checks every chosen card before the caller touches the first. With kAllCards a single unplugged
// card therefore refuses the whole command, and the plugged ones stay unchanged too.
bool DeviceControl::PluggedCards(std::int32_t cardId, std::vector<DeviceCard>& cards, std::string& error) const {
    if (!Cards(cardId, cards, error)) return false;
    for (const DeviceCard& card : cards) {
        if (DeviceCard::IsPlugged(card.Presence())) continue;
        const CardIdentity identity = card.Identity();
        error = "card removed: card " + std::to_string(identity.cardId) + " (" + identity.serialNumber +
                ") is unplugged; plug it in first";
        return false;
    }
    return true;
}

bool DeviceControl::FireTrigger(std::int32_t cardId, std::string& error) {
    std::vector<DeviceCard> cards;
    if (!PluggedCards(cardId, cards, error)) return false;
    for (DeviceCard& card : cards) card.FireTrigger();
    return true;
}

bool DeviceControl::Set(std::string_view settingLine, std::int32_t cardId, std::string& error) {
    std::vector<DeviceCard> cards;
    if (!PluggedCards(cardId, cards, error)) return false;
    SignalSetting setting;
    // The line is read in full before anything is applied, so a faulty one changes no card. As the
    // cards are checked first, an unknown or unplugged card is reported ahead of a bad line.
    if (!ReadSharedSignalSetting(settingLine, setting, error)) return false;
    ApplySignalSetting(setting, cards);
    return true;
}

bool DeviceControl::Unplug(std::int32_t cardId, std::string& error) {
    std::vector<DeviceCard> cards;
    // Cards and not PluggedCards: a card that is already unplugged is no error here, and kAllCards
    // works on a mixture. Plug and Reset choose their cards in the same way.
    if (!Cards(cardId, cards, error)) return false;
    for (DeviceCard& card : cards) card.Unplug();
    return true;
}

bool DeviceControl::Plug(std::int32_t cardId, std::string& error) {
    std::vector<DeviceCard> cards;
    if (!Cards(cardId, cards, error)) return false;
    const SimulationSettings defaults = DefaultSettings();
    for (DeviceCard& card : cards) card.Plug(defaults);
    return true;
}

bool DeviceControl::Reset(std::int32_t cardId, std::string& error) {
    std::vector<DeviceCard> cards;
    if (!Cards(cardId, cards, error)) return false;
    const SimulationSettings defaults = DefaultSettings();
    for (DeviceCard& card : cards) card.PowerOn(defaults);
    return true;
}

// Gives the panel's session on one card, made at the first use and reused afterwards. The map
// keeps ownership, so callers must not delete the pointer.
CardSession* DeviceControl::Session(std::int32_t cardId, std::string& error) {
    std::vector<DeviceCard> cards;
    if (cardId == kAllCards) {
        error = "name one card";
        return nullptr;
    }
    if (!Cards(cardId, cards, error)) return nullptr;
    // The lookup inserts a null entry for a new ID. Cards has already refused unknown IDs, so none
    // of those gets an entry.
    std::unique_ptr<CardSession>& session = sessions_[cardId];
    if (session == nullptr) {
        session =
            std::make_unique<CardSession>(cards.front().Identity(), cards.front(), *sessionSettings_, sessionClock_);
    }
    // Asked at each call and not just when the session is made, because the card may have been
    // unplugged since. The session stays in the map even then.
    if (!Succeeded(session->CheckPresent(), error)) return nullptr;
    return session.get();
}

bool DeviceControl::WritePin(std::int32_t cardId, int pin, bool high, std::string& error) {
    CardSession* card = Session(cardId, error);
    // The pin number goes on unchecked, since the session's result code tells whether it was
    // valid. A null session has already filled in error, and the short circuit keeps that text.
    return card != nullptr && Succeeded(card->WritePin(pin, high ? 1 : 0), error);
}

bool DeviceControl::WriteOutput(std::int32_t cardId, int output, double volts, std::string& error) {
    CardSession* card = Session(cardId, error);
    return card != nullptr && Succeeded(card->WriteAnalogOutput(output, volts), error);
}

bool DeviceControl::InputSignal(std::int32_t cardId, int input, AnalogSignal& signal, std::string& error) {
    CardSession* card = Session(cardId, error);
    if (card == nullptr) return false;
    // EffectiveSignal returns a signal and no result code, so the range is checked here and
    // reported with the card's own error code for a bad channel.
    if (input < 0 || input >= kAnalogInputCount) return Succeeded(kInvalidChannel, error);
    signal = card->EffectiveSignal(input);
    return true;
}
