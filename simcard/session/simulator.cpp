/*
 * Builds the process's cards from the settings and serves the library's calls with card lookup,
 * use counts, forced results, error texts and the trace. The constructor fixes the order:
 * settings, trace, clock, then cards, either in memory of its own or in the shared area. A fault
 * on the way is kept as text instead of thrown, and from then on makes ForcedResult fail the
 * calls, while Describe reports it. A call is counted by BeginCall first, since ForcedResult needs
 * the number it returns.
 */
#include "simulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "device_settings.h"
#include "error_codes.h"
#include "recording.h"
#include "scenario.h"

// The local static is constructed on first use, and the language makes concurrent first calls wait
// for it.
Simulator& Simulator::Instance() {
    static Simulator simulator;
    return simulator;
}

Simulator::Simulator() : settings_(DefaultSettings()) {
    // Taken as the file at fault until the trace turns out to be the one.
    if (const char* path = std::getenv("QUARNSIM_SETTINGS"); path != nullptr) faultFile_ = path;
    bool settingsGiven = false;
    LibrarySettingsFromEnvironment(settings_, settingsGiven, settingsError_);

    // A trace asked for and not written would pass for a run without calls.
    if (const char* tracePath = std::getenv("QUARNSIM_TRACE"); tracePath != nullptr && *tracePath != '\0') {
        // Append mode keeps the lines of earlier runs.
        trace_ = std::fopen(tracePath, "ab");
        // An earlier settings error stays, together with its file name, because only the first
        // fault is reported.
        if (trace_ == nullptr && settingsError_.empty()) {
            settingsError_ = std::string("QUARNSIM_TRACE: Datei nicht schreibbar: ") + tracePath;
            faultFile_ = tracePath;
        }
    }

    if (settings_.virtualClock) clock_.UseVirtualTime(settings_.virtualMicrosecondsPerCall);
    // After a settings error the process gets a card of its own even if sharing was asked for, so
    // the shared card is not touched with settings that could not be read.
    if (settingsError_.empty() && (!settingsGiven || settings_.sharedDevice)) {
        UseSharedCard();
    } else {
        UseCardOfItsOwn();
    }
}

void Simulator::UseCardOfItsOwn() {
    // Value-initialised: every field 0 before the cards are made.
    ownArea_.reset(new DeviceArea());
    // Relaxed order is enough, since the area was just allocated here and no other thread has it
    // yet.
    ownArea_->cardCount.store(static_cast<std::uint32_t>(settings_.cards.size()), std::memory_order_relaxed);
    for (std::size_t index = 0; index < settings_.cards.size(); ++index) {
        DeviceCard device(ownArea_->cards[index]);
        device.Make(settings_.cards[index], settings_);
        cards_.push_back(std::make_unique<CardSession>(settings_.cards[index], device, settings_, clock_));
    }
}

void Simulator::UseSharedCard() {
    const auto make = [this](DeviceArea& area) { MakeDeviceArea(area, settings_); };
    AreaProblem problem;
    sharedArea_ = SharedArea::Open(settings_.sharedDeviceName, make, problem);
    // Leaves cards_ empty; the lookups then find nothing and the recorded error fails the calls.
    if (sharedArea_ == nullptr) {
        settingsError_ = problem.german;
        return;
    }
    std::vector<DeviceCard> devices;
    for (CardRecord& record : AreaCards(sharedArea_->Area())) devices.emplace_back(record);
    // The settings' signal settings, as the panel's set gives them.
    for (const SignalSetting& setting : settings_.signalSettings) ApplySignalSetting(setting, devices);
    for (DeviceCard& device : devices) {
        // The identity comes from the card in the area, not from this process's settings, because
        // the area may have been made by another process.
        cards_.push_back(std::make_unique<CardSession>(device.Identity(), device, settings_, clock_));
    }
}

Simulator::~Simulator() {
    // A measurement ends with its process.
    for (const auto& card : cards_) card->EndOfProcess();
    if (trace_ != nullptr) std::fclose(trace_);
}

std::uint64_t Simulator::BeginCall(LibraryFunction function) {
    clock_.OnLibraryCall();
    // Incremented before it is returned, so the first use of a function is number 1.
    return ++uses_[static_cast<std::size_t>(function)];
}

bool Simulator::ForcedResult(LibraryFunction function, std::uint64_t use, std::int32_t& result) const {
    // Unreadable settings fail every call but the one that describes the fault.
    if (!settingsError_.empty() && function != LibraryFunction::GetErrorDescription) {
        result = kSettingsUnreadable;
        return true;
    }
    return ScriptedResult(settings_, function, use, result);
}

// Unlike FirstCard, this also returns an unplugged card. The pointer stays owned by cards_, and is
// null for an unknown ID.
CardSession* Simulator::FindCard(std::int32_t cardId) {
    for (const auto& card : cards_) {
        if (card->Identity().cardId == cardId) return card.get();
    }
    return nullptr;
}

CardSession* Simulator::FirstCard() {
    // An unplugged card is not found.
    for (const auto& card : cards_) {
        if (card->Plugged()) return card.get();
    }
    return nullptr;
}

CardSession* Simulator::FindCardBySerial(std::string_view serialNumber) {
    for (const auto& card : cards_) {
        if (card->Identity().serialNumber == serialNumber) return card.get();
    }
    return nullptr;
}

void Simulator::WaitQueryLatency() const {
    if (clock_.IsVirtual() || settings_.queryLatencyMicroseconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(settings_.queryLatencyMicroseconds));
}

std::string Simulator::Describe(std::int32_t cardId, std::int32_t code) {
    std::string description;
    // The text is sought in order: the busy card's owner, the scenario's wording, the general
    // table and finally a text with the bare number.
    if (code == kCardBusy) {
        if (const CardSession* card = FindCard(cardId); card != nullptr) description = card->BusyDescription();
    }
    ScriptedDescription(settings_, code, description);
    if (description.empty()) description = DescribeErrorCode(code);
    if (code == kSettingsUnreadable && !settingsError_.empty()) {
        // A long path of the settings or trace file gives way, to its end, so
        // that the fault it names stays in view.
        std::string fault = settingsError_;
        // The extra 1 is the space put between description and fault.
        const std::size_t length = description.size() + 1 + fault.size();
        const std::size_t at = faultFile_.empty() ? std::string::npos : fault.find(faultFile_);
        if (length > kLongestDescription && at != std::string::npos) {
            const std::size_t excess = length - kLongestDescription;
            // Adding 16 on the right keeps the unsigned subtraction from wrapping and leaves the
            // path at least 16 characters as its target. With 30 characters too many, a path of
            // 120 is cut to 90, but one of 40 to 16, as 40 is not above 46.
            const std::size_t kept = faultFile_.size() > excess + 16 ? faultFile_.size() - excess : 16;
            fault.replace(at, faultFile_.size(), ShortenedPath(faultFile_, kept));
        }
        description += " " + fault;
        // Still needed when the path is not found in the text or shortening it was not enough.
        if (description.size() > kLongestDescription) description.resize(kLongestDescription);
    }
    if (description.empty()) description = "Unbekannte Fehlernummer " + std::to_string(code) + ".";
    if (description.size() > kLongestDescription) description.resize(kLongestDescription);
    return description;
}

void Simulator::TraceLine(const std::string& line) {
    if (trace_ == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), trace_);
    std::fputc('\n', trace_);
    // Flushed line by line, so that the calls before a crash of the process are already handed to
    // the system.
    std::fflush(trace_);
}
