// Texts that several programs write.
#pragma once

#include <cstdint>

// "Verwende Karte mit ID 0." (the same whatever the card ID) and
// "Serial Number : " with the card's serial number.
void WriteCardBanner(std::int32_t cardId);
// Only the second banner line.
void WriteSerialNumberLine(std::int32_t cardId);

// "Sie haben <ESC> gedrueckt." where the cursor stands, and a line end.
void WriteEscNotice();

// Two line ends, "Fertig. (Bitte <Enter> druecken...)", then a wait for Enter:
// by reading one character, or one whole line.
void WriteFinishPromptAndReadCharacter();
void WriteFinishPromptAndReadLine();
