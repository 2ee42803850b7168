#include "device_error.h"

#include <algorithm>
#include <array>
#include <string>

#include "console_io.h"
#include "quarnv2dll.h"
#include "run_outcome.h"

namespace {

constexpr std::size_t kDescriptionBufferSize = QUARNV2_DESCRIPTION_SIZE;

void ReportDeviceError(std::int32_t cardId, std::int32_t errorNumber, bool withPrompt) {
    if (errorNumber == 0) return;
    RecordRunFailure();

    // Blanks with a closing NUL: a library that writes nothing leaves a text
    // without NUL before the buffer's last byte, which counts as no description.
    std::array<char, kDescriptionBufferSize> buffer;
    buffer.fill(' ');
    buffer.back() = '\0';
    GetErrorDescription(cardId, errorNumber, buffer.data());  // its result tells nothing more

    const auto descriptionEnd = buffer.begin() + (kDescriptionBufferSize - 1);
    const auto terminator = std::find(buffer.begin(), descriptionEnd, '\0');
    const std::string description =
        terminator == descriptionEnd ? std::string() : std::string(buffer.begin(), terminator);

    WriteLine("Fehlernummer:  " + std::to_string(errorNumber));
    WriteLine("Beschreibung: " + description);
    if (withPrompt) WriteLine("(Bitte <Enter> druecken...)");
    ReadWholeLine();
}

}  // namespace

void ShowDeviceError(std::int32_t cardId, std::int32_t errorNumber) { ReportDeviceError(cardId, errorNumber, true); }

void ShowDeviceErrorWithoutPrompt(std::int32_t cardId, std::int32_t errorNumber) {
    ReportDeviceError(cardId, errorNumber, false);
}
