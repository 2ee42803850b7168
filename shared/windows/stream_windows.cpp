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
#include "line_input.h"
#include "output_buffer.h"

namespace platform {
namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// One chunk of standard input, a console line at a time; 0 at its end (also
// a pipe whose writer has gone). A console line is far shorter than the
// chunk; longer lines take more reads.
std::size_t ReadStandardInput(char* buffer, std::size_t capacity) {
    const auto size = static_cast<unsigned int>(capacity < 4096 ? capacity : 4096);
    for (;;) {
        const int count = _read(kStandardInput, buffer, size);
        if (count > 0) return static_cast<std::size_t>(count);
        if (count == 0) return 0;
        if (errno != EINTR) EndAfterConsoleFailure("read", errno);
    }
}

LineInput standardInput(ReadStandardInput);

// Large writes to a console can fail on older Windows; 64 KiB at most a time.
std::ptrdiff_t WriteStandardOutput(const char* data, std::size_t size) {
    return _write(kStandardOutput, data, static_cast<unsigned int>(size < 65536 ? size : 65536));
}

OutputBuffer standardOutput(WriteStandardOutput);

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

void WriteOutput(std::string_view bytes) { standardOutput.Append(bytes); }

void FlushOutput() { standardOutput.Flush(); }

bool ReadInputCharacter(char& character) { return standardInput.ReadCharacter(character); }

bool ReadInputLine(std::string& line) { return standardInput.ReadLine(line); }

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
