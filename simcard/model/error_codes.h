// The simulated card's error numbers. Negative numbers come from opening a
// card, where the result is a card ID.
#pragma once

#include <cstdint>
#include <string>

enum ErrorCode : std::int32_t {
    kSuccess = 0,
    kNoCardFound = -1,
    kSettingsUnreadable = -2,
    kInvalidCardId = 1,
    kInvalidChannel = 2,
    kNullPointer = 3,
    kMeasurementNotStarted = 4,
    kMeasurementRunning = 5,
    kMeasurementNotConfigured = 6,
    kChannelListEmpty = 7,
    kBufferOverrun = 8,
    kCountTooLarge = 9,
    kInvalidFrequency = 10,
    kInvalidSetting = 11,
    kChannelNotInList = 12,
    kUnknownSerialNumber = 13,
    kExtensionMissing = 14,
    kNoSpectrumEntry = 15,
    kPinDirectionFixed = 16,
    kVoltageOutOfRange = 17,
    kInvalidInputMode = 18,
    kInternalError = 19,
    kCardBusy = 20,     // another process measures with the card
    kCardRemoved = 21,  // the card is unplugged
};

// The card's own description of an error number; an empty text for numbers
// the card does not know. No description is longer than kLongestDescription
// (card_numbers.h).
std::string DescribeErrorCode(std::int32_t code);
