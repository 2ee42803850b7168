// The shared card from outside: what the front panel (quarnsim) uses to
// watch and drive the card that the user's programs share. It attaches to
// the area as a program does (making it when missing), reads a consistent
// picture of every card, and fires the trigger, sets signals, unplugs, plugs
// and resets. Every method answers at once: atomics only, no lock.
//
// Card arguments are card IDs (as GetFirstDevice gives them); kAllCards
// means every card of the area.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card_clock.h"
#include "card_signals.h"
#include "card_stream.h"
#include "device_status.h"

class CardSession;
class DeviceCard;
class SharedArea;
struct SimulationSettings;

constexpr std::int32_t kAllCards = -1;

class DeviceControl {
public:
    // Attaches to the shared card of that name ("" the user's default one),
    // making it with the default cards when missing. nullptr and an English
    // error when the area cannot be used.
    static std::unique_ptr<DeviceControl> Attach(const std::string& areaName, std::string& error);

    // The shared card the programs of this environment use: the name that
    // "device shared <name>" in QUARNSIM_SETTINGS or QUARNSIM gives, the
    // default one without settings. False (and error) when the settings are
    // ones the library refuses (naming the fault that its error -2 names) or
    // give each program a card of its own.
    static bool AreaNameFromEnvironment(std::string& areaName, std::string& error);

    // Whether a card of that ID or serial number may be found without making
    // an area for nothing: true when the area exists (FindCard then tells) or
    // a new one would hold the card.
    static bool CardMayExist(const std::string& areaName, std::string_view idOrSerial);

    // Whether Set takes the setting line; false and error as Set gives it.
    static bool CheckSetting(std::string_view settingLine, std::string& error);
    // An example line of each signal setting that Set takes, as the table
    // of settings gives them.
    static std::vector<std::string_view> SignalSettingExamples();

    // Removes an area's name (for tests); false when there was none.
    static bool RemoveArea(const std::string& areaName);

    const std::string& AreaName() const;

    DeviceStatus Status() const;

    // A card ID from a card's ID or serial number as typed; false when no
    // card has it.
    bool FindCard(std::string_view idOrSerial, std::int32_t& cardId) const;

    // Each returns false with an English error (an unknown card, a bad
    // setting, an unplugged card where it matters) and then has changed
    // nothing.
    // The external trigger event, now: a measurement waiting for it gets
    // values. Not on an unplugged card.
    bool FireTrigger(std::int32_t cardId, std::string& error);
    // One signal setting line as in the settings (analog, noise, counter,
    // pin, trigger): it takes effect at once, in a running measurement from
    // its next values on. Not on an unplugged card, which would lose it at
    // its plug-in.
    bool Set(std::string_view settingLine, std::int32_t cardId, std::string& error);
    // Unplugged, every call on the card gives "card removed" and
    // GetFirstDevice does not find it; plugged in again, it is in its
    // power-on state and the processes' sessions on it start afresh.
    bool Unplug(std::int32_t cardId, std::string& error);
    bool Plug(std::int32_t cardId, std::string& error);
    // Outputs 0 V, pins low, input modes 0, the default signals and trigger.
    bool Reset(std::int32_t cardId, std::string& error);

    // What a program does with one card's pins and outputs, with the card's
    // own checks and its error in the error (a pin that is an input only, a
    // voltage out of range, an unplugged card).
    bool WritePin(std::int32_t cardId, int pin, bool high, std::string& error);
    bool WriteOutput(std::int32_t cardId, int output, double volts, std::string& error);
    // An analog input's signal as a measurement on the card takes it now
    // (CardSession::EffectiveSignal), for computing its values as the card model
    // does; false for an unplugged card.
    bool InputSignal(std::int32_t cardId, int input, AnalogSignal& signal, std::string& error);

    // A reader of what the owner of a measurement on the card publishes,
    // from now on (card_stream.h); null for no such card.
    std::unique_ptr<CardStreamReader> ReadStream(std::int32_t cardId) const;

    ~DeviceControl();
    DeviceControl(const DeviceControl&) = delete;
    DeviceControl& operator=(const DeviceControl&) = delete;

private:
    explicit DeviceControl(std::unique_ptr<SharedArea> area);
    // The chosen cards' records; false and error for an unknown card.
    bool Cards(std::int32_t cardId, std::vector<DeviceCard>& cards, std::string& error) const;
    // The same, and false and error when one of them is unplugged.
    bool PluggedCards(std::int32_t cardId, std::vector<DeviceCard>& cards, std::string& error) const;
    // The panel's own session on one card, as a program has one; null and
    // error for an unknown card or one that is unplugged.
    CardSession* Session(std::int32_t cardId, std::string& error);

    std::unique_ptr<SharedArea> area_;
    std::unique_ptr<SimulationSettings> sessionSettings_;
    CardClock sessionClock_;
    std::map<std::int32_t, std::unique_ptr<CardSession>> sessions_;
};
