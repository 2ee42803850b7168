/*
 * Gives a test one simulated card whose lasting state lies in the test's own memory and whose time
 * is virtual. The constructor builds settings, device state and session in that order. Set and
 * FireTrigger then act on the device state, while Start and AnalogReady go through the session.
 */
#include "card_bench.h"

#include <gtest/gtest.h>

#include "device_settings.h"
#include "error_codes.h"

CardOnTheBench::CardOnTheBench(const std::string& settingsText) : settings_(DefaultSettings()) {
    std::string error;
    EXPECT_TRUE(ApplySettingsText(settingsText, settings_, error)) << error;
    clock_.UseVirtualTime(0);
    // A card of its own: the lasting state in this test's memory.
    area_.reset(new DeviceArea());
    DeviceCard device(area_->cards[0]);
    device.Make(settings_.cards.at(0), settings_);
    // Built last and declared last, so the session is destroyed before the area, clock and
    // settings it was given.
    card_ = std::make_unique<CardSession>(settings_.cards.at(0), device, settings_, clock_);
}

void CardOnTheBench::Set(const std::string& settingLine) {
    SignalSetting setting;
    std::string error;
    // A failed ASSERT leaves this function but not the calling test, which runs on.
    ASSERT_TRUE(ReadSharedSignalSetting(settingLine, setting, error)) << settingLine << ": " << error;
    std::vector<DeviceCard> cards = {DeviceCard(area_->cards[0])};
    ApplySignalSetting(setting, cards);
}

void CardOnTheBench::FireTrigger() { DeviceCard(area_->cards[0]).FireTrigger(); }

void CardOnTheBench::Advance(std::int64_t microseconds) {
    clock_.UseVirtualTime(microseconds);
    clock_.OnLibraryCall();
}

std::uint32_t CardOnTheBench::AnalogReady() {
    std::uint32_t ready = 0;
    EXPECT_EQ(card_->AnalogValuesReady(ready), kSuccess);
    return ready;
}

void CardOnTheBench::Start(const std::vector<int>& analogChannels, double rate, std::int32_t startMode, bool streaming,
                           const std::vector<int>& spectrumInputs) {
    // The steps depend on their order: lists and rates first, then ConfigMeasure, then
    // StartMeasure.
    ASSERT_EQ(card_->ClearAllChannelLists(), kSuccess);
    for (const int channel : analogChannels) ASSERT_EQ(card_->AddAnalogChannel(channel), kSuccess);
    ASSERT_EQ(card_->SetAnalogRate(rate), kSuccess);
    ASSERT_EQ(card_->ConfigCard(startMode, 0, 0, 0), kSuccess);
    ASSERT_EQ(card_->SetStreamingMode(streaming), kSuccess);
    for (const int input : spectrumInputs) {
        std::int32_t entryNumber = -1;
        ASSERT_EQ(card_->AddSpectrumEntry({input, 0, 0, 0, 0, 0}, 1.0, entryNumber), kSuccess);
    }
    ASSERT_EQ(card_->ConfigMeasure(), kSuccess);
    ASSERT_EQ(card_->StartMeasure(), kSuccess);
}
