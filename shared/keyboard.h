// Polling the keyboard without waiting, as the Windows console reports keys.
#pragma once

// Takes at most one input event. Returns true and stores the key's character
// when that event is a key press (key-down); 0 stands for a key without a
// character, 27 for ESC. Any other event (a key release, the mouse, a window
// change) discards every pending event and returns false. With no event
// pending, or when standard input is not a console, nothing is read and the
// result is false. After a false result the variable keeps its value, so it
// holds the last key read.
bool TakeKeyPress(char& keyCharacter);
