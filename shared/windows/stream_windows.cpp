// Standard output, line input and regional settings on Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>

#include "console_io.h"
#include "console_platform.h"

namespace platform {
namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

std::string pendingOutput;

// Standard input is read in chunks, a console line at a time; what a read
// brings beyond the line or character asked for waits here for the next read.
std::string pendingInput;
std::size_t pendingInputStart = 0;
bool inputEnded = false;

// Reads more of standard input; false at its end (also a pipe whose writer
// has gone).
bool ReadMoreInput() {
    if (inputEnded) return false;
    if (pendingInputStart > 0 && pendingInputStart * 2 >= pendingInput.size()) {
        pendingInput.erase(0, pendingInputStart);
        pendingInputStart = 0;
    }
    char chunk[4096];  // a console line is far shorter; longer lines take more reads
    for (;;) {
        const int count = _read(kStandardInput, chunk, static_cast<unsigned int>(sizeof chunk));
        if (count > 0) {
            pendingInput.append(chunk, static_cast<std::size_t>(count));
            return true;
        }
        if (count == 0) {
            inputEnded = true;
            return false;
        }
        if (errno != EINTR) EndAfterConsoleFailure("read", errno);
    }
}

}  // namespace

void StartConsoleSession() {
    // Binary mode: the programs write CR LF themselves, which text mode would
    // turn into CR CR LF, and a line read keeps its bytes as typed.
    _setmode(kStandardOutput, _O_BINARY);
    _setmode(kStandardInput, _O_BINARY);

    // Wine's console, run on a Unix terminal, takes the terminal out of its
    // line mode and reads its keys only from the first read or peek of the
    // console input on; a query of the event count does not start it. One
    // peek before anything is written makes every key typed from then on a
    // console key event, as on Windows, where the peek changes nothing.
    INPUT_RECORD record;
    DWORD recordCount = 0;
    PeekConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &recordCount);
}

void WriteOutput(std::string_view bytes) { pendingOutput.append(bytes); }

void FlushOutput() {
    std::size_t written = 0;
    while (written < pendingOutput.size()) {
        const std::size_t left = pendingOutput.size() - written;
        const int count = _write(kStandardOutput, pendingOutput.data() + written,
                                 static_cast<unsigned int>(left < 65536 ? left : 65536));
        if (count < 0) {
            if (errno == EINTR) continue;
            pendingOutput.clear();
            EndAfterConsoleFailure("write", errno);
        }
        written += static_cast<std::size_t>(count);
    }
    pendingOutput.clear();
}

bool ReadInputCharacter(char& character) {
    if (pendingInputStart == pendingInput.size() && !ReadMoreInput()) return false;
    character = pendingInput[pendingInputStart++];
    return true;
}

bool ReadInputLine(std::string& line) {
    line.clear();
    std::size_t searchFrom = pendingInputStart;
    for (;;) {
        const std::size_t lineEnd = pendingInput.find('\n', searchFrom);
        if (lineEnd != std::string::npos) {
            std::size_t textEnd = lineEnd;
            if (textEnd > pendingInputStart && pendingInput[textEnd - 1] == '\r') --textEnd;
            line.assign(pendingInput, pendingInputStart, textEnd - pendingInputStart);
            pendingInputStart = lineEnd + 1;
            return true;
        }
        const std::size_t alreadySearched = pendingInput.size() - pendingInputStart;
        if (!ReadMoreInput()) {
            // The last line of an input without a final line end.
            const bool readSomething = pendingInputStart < pendingInput.size();
            line.assign(pendingInput, pendingInputStart, std::string::npos);
            pendingInputStart = pendingInput.size();
            return readSomething;
        }
        searchFrom = pendingInputStart + alreadySearched;
    }
}

std::string ReadDecimalSeparator() {
    // The user's own choice in the regional settings counts, not only the
    // locale's default. Windows allows up to three characters.
    char separator[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, static_cast<int>(sizeof separator)) == 0 ||
        separator[0] == '\0') {
        return ".";
    }
    return separator;
}

}  // namespace platform
