// The report of a failed device library call.
#pragma once

#include <cstdint>

// Writes the error number and the library's own description of it, asks for
// Enter and waits for it (or for the end of input). Error number 0 writes
// nothing and does not wait. The card ID only serves GetErrorDescription.
void ShowDeviceError(std::int32_t cardId, std::int32_t errorNumber);

// The same report without the prompt line: it waits for Enter unannounced.
void ShowDeviceErrorWithoutPrompt(std::int32_t cardId, std::int32_t errorNumber);
