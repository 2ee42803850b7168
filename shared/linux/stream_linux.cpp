// Standard output, line input and regional settings on Linux.
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console_io.h"
#include "console_platform.h"
#include "key_decoder.h"
#include "line_input.h"
#include "output_buffer.h"
#include "terminal.h"

namespace platform {
namespace {

// On a UTF-8 terminal the programs' 8-bit texts (Windows Latin-1 code page)
// are shown as the characters they stand for; anywhere else the bytes go out
// as they are.
bool convertOutputToUtf8 = false;

void AppendAsUtf8(unsigned char byte, std::string& text) {
    const std::uint32_t codePoint = CodePointFromCp1252(byte);
    if (codePoint < 0x800) {
        text += static_cast<char>(0xc0 | (codePoint >> 6));
    } else {
        text += static_cast<char>(0xe0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    }
    text += static_cast<char>(0x80 | (codePoint & 0x3f));
}

// One chunk of standard input, a line at most from a terminal, which reads
// with line editing and echo; 0 at the end of input.
std::size_t ReadStandardInput(char* buffer, std::size_t capacity) {
    if (terminal::StandardInputIsTerminal()) terminal::UseLineMode();
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, capacity);
        if (count > 0) return static_cast<std::size_t>(count);
        if (count == 0 || errno == EIO) return 0;  // the end of input, or a terminal that hung up
        if (errno != EINTR) EndAfterConsoleFailure("read", errno);
    }
}

LineInput standardInput(ReadStandardInput);

std::ptrdiff_t WriteStandardOutput(const char* data, std::size_t size) { return write(STDOUT_FILENO, data, size); }

OutputBuffer standardOutput(WriteStandardOutput);

std::string LocaleNameFor(const char* categoryVariable) {
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

}  // namespace

void StartConsoleSession() {
    signal(SIGPIPE, SIG_IGN);  // a closed output shows as a failed write
    terminal::Prepare();
    convertOutputToUtf8 = terminal::StandardOutputIsTerminal() && terminal::LocaleUsesUtf8();
}

void WriteOutput(std::string_view bytes) {
    if (!convertOutputToUtf8) {
        standardOutput.Append(bytes);
        return;
    }
    std::string converted;
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) < 0x80) {
            converted += byte;
        } else {
            AppendAsUtf8(static_cast<unsigned char>(byte), converted);
        }
    }
    standardOutput.Append(converted);
}

void FlushOutput() { standardOutput.Flush(); }

// A read ends in key polling mode: a key typed before the next poll is not
// echoed (on the console nothing typed outside a read is).
bool ReadInputCharacter(char& character) {
    const bool read = standardInput.ReadCharacter(character);
    terminal::UseKeyPollingMode();
    return read;
}

bool ReadInputLine(std::string& line) {
    const bool read = standardInput.ReadLine(line);
    terminal::UseKeyPollingMode();
    return read;
}

std::string ReadDecimalSeparator() {
    const std::string name = LocaleNameFor("LC_NUMERIC");
    locale_t locale = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return ".";  // a locale this system does not have
    std::string separator = nl_langinfo_l(RADIXCHAR, locale);
    freelocale(locale);
    return separator.empty() ? "." : separator;
}

}  // namespace platform
