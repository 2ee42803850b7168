/*
 * Hands text and reads to the platform layer, where output collects until a flush; line ends and
 * status pieces flush, while plain text waits for the next flush.
 */
#include "console_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console_platform.h"
#include "regional_settings.h"

void StartConsole() {
    platform::StartConsoleSession();
    DecimalSeparator();
}

void WriteText(std::string_view text) { platform::WriteOutput(text); }

void WriteLine(std::string_view text) {
    platform::WriteOutput(text);
    EndLine();
}

void EndLine() {
    platform::WriteOutput("\r\n");
    platform::FlushOutput();
}

void WriteStatusPiece(std::string_view piece) {
    platform::WriteOutput(piece);
    platform::FlushOutput();
}

void ReadOneCharacter() {
    platform::BeforeReadingInput(false);
    // The character is dropped because callers need only the wait, so the end of input passes for
    // a key.
    char character = 0;
    platform::ReadInputCharacter(character);
}

std::string ReadWholeLine() {
    platform::BeforeReadingInput(true);
    std::string line;
    platform::ReadInputLine(line);
    return line;
}

void EndAfterConsoleFailure(std::string_view operation, int systemErrorNumber) {
    static bool ending = false;  // the exit below may flush again; report once
    if (!ending) {
        ending = true;
        // The precision bounds the print, since a string_view need not end with a NUL.
        std::fprintf(stderr, "console %.*s failed: %s\n", static_cast<int>(operation.size()), operation.data(),
                     std::strerror(systemErrorNumber));
        std::fflush(stderr);
    }
    std::exit(2);
}
