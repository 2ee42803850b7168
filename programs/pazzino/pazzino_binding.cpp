#include "pazzino_binding.h"

#include "keyboard.h"

// The poll itself is the shared one, so that pazzino's keys behave exactly as
// the other programs' do.
bool KeyPressed(char& keyCharacter) { return TakeKeyPress(keyCharacter); }
