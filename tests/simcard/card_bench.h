// The first card of some settings on the test's bench, with a clock that
// moves only when the test says so.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "card_session.h"
#include "device_area.h"

class CardOnTheBench {
public:
    explicit CardOnTheBench(const std::string& settingsText);

    CardSession& Get() { return *card_; }
    void Advance(std::int64_t microseconds);
    std::uint32_t AnalogReady();

    // What the front panel does to the card: a signal setting line, as set
    // takes it, and the external trigger event.
    void Set(const std::string& settingLine);
    void FireTrigger();

    // Fills the analog list, sets the rate, start mode and streaming mode,
    // adds the spectrum entries, configures and starts.
    void Start(const std::vector<int>& analogChannels, double rate, std::int32_t startMode, bool streaming,
               const std::vector<int>& spectrumInputs = {});

private:
    SimulationSettings settings_;
    CardClock clock_;
    std::unique_ptr<DeviceArea> area_;
    std::unique_ptr<CardSession> card_;
};
