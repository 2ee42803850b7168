// The simulated card library as a whole: its settings, its cards, its clock,
// the count of uses of every function and the call trace. One instance per
// process, made at the first call.
//
// The environment chooses the settings and the trace:
//   QUARNSIM_SETTINGS  a settings file
//   QUARNSIM           settings lines, separated by ';', applied after the file
//   QUARNSIM_TRACE     a file to which every call is appended, one line each
//
// Which card a process gets: without settings, the user's shared card (the
// lasting state in memory that the user's processes share); with settings,
// a card of its own, unless they say "device shared [<name>]".
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card_clock.h"
#include "card_session.h"
#include "device_area.h"
#include "library_functions.h"
#include "settings.h"
#include "shared_area.h"

class Simulator {
public:
    static Simulator& Instance();

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Counts one use of the function and moves a virtual clock on; returns
    // the number of this use, counted from 1.
    std::uint64_t BeginCall(LibraryFunction function);
    // The result a call must give without doing anything: the settings could
    // not be read, or the scenario scripts a failure for this use.
    bool ForcedResult(LibraryFunction function, std::uint64_t use, std::int32_t& result) const;

    const SimulationSettings& Settings() const { return settings_; }
    CardSession* FindCard(std::int32_t cardId);
    CardSession* FirstCard();
    CardSession* FindCardBySerial(std::string_view serialNumber);

    // A count query's time on the wire (queryLatencyMicroseconds), with the
    // real clock only: a virtual card answers at once.
    void WaitQueryLatency() const;

    // What GetErrorDescription writes for an error number (at most
    // kLongestDescription characters); the card ID chooses the card whose
    // owner a busy card names.
    std::string Describe(std::int32_t cardId, std::int32_t code);

    bool Tracing() const { return trace_ != nullptr; }
    void TraceLine(const std::string& line);

private:
    Simulator();
    ~Simulator();

    // Attaches to the shared card the settings name (or the default one) and
    // gives it the settings' signal settings.
    void UseSharedCard();
    void UseCardOfItsOwn();

    SimulationSettings settings_;
    std::string settingsError_;
    std::string faultFile_;  // the file that settingsError_ may name (settings or trace), if any
    CardClock clock_;
    std::unique_ptr<DeviceArea> ownArea_;
    std::unique_ptr<SharedArea> sharedArea_;
    std::vector<std::unique_ptr<CardSession>> cards_;
    std::array<std::uint64_t, kLibraryFunctionCount> uses_{};
    std::FILE* trace_ = nullptr;
};
