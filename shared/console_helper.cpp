#include "console_helper.h"

#include "console_platform.h"
#include "keyboard.h"

namespace {
// 24 rows of an 80-column screen buffer, whatever the console's real size.
constexpr std::uint32_t kClearedCells = 1920;
}  // namespace

bool KeyPressed(char& keyCharacter) { return TakeKeyPress(keyCharacter); }

void ClearScreen() {
    platform::FillOutputCharacterFromTopLeft(' ', kClearedCells);
    platform::SetCursorPosition(0, 0);
}
