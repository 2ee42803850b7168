// ConsoleHelper: the keyboard poll and the screen clearing the programs share.
#pragma once

#include <cstdint>

#include "pause.h"  // SleepMilliseconds, which the programs' loops use beside KeyPressed

// Polls the keyboard once without waiting (see TakeKeyPress in keyboard.h):
// true when a key press was taken, its character then stored in keyCharacter.
bool KeyPressed(char& keyCharacter);

// Blanks the first 24 rows of 80 columns of the console and puts the cursor
// in the top-left corner. Writes nothing when standard output is not a console.
void ClearScreen();
