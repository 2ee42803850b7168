/*
 * Makes recordings in memory and puts them on disk: computed samples become 16-bit WAV bytes or
 * lines of text, and a temporary folder object stores them until its destructor removes the
 * folder. The generating functions keep no state, so a test can alter their results before writing
 * them. A folder or file that cannot be made throws, which stops the test at the cause.
 */
#include "recording_files.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// Shifts put the lowest byte first whatever the host's byte order: 36 in four bytes becomes 24 00
// 00 00 in hex.
void AppendLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int byte = 0; byte < size; ++byte) bytes += static_cast<char>((value >> (8 * byte)) & 0xffu);
}

}  // namespace

std::vector<double> SineValues(double frequencyHz, double amplitude, double ratePerSecond, std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t index = 0; index < count; ++index) {
        values[index] = amplitude * std::sin(2.0 * 3.14159265358979323846 * frequencyHz * static_cast<double>(index) /
                                             ratePerSecond);
    }
    return values;
}

std::string WavBytes(int ratePerSecond, const std::vector<double>& fractions, long long claimedValues) {
    // A claim changes only the header's sizes, not the samples: claiming 10 for 4 fractions gives
    // a data size of 20 over 8 bytes. Zero is a claim too; a negative number means the true count.
    const auto values = static_cast<std::uint32_t>(claimedValues >= 0 ? claimedValues : fractions.size());
    const std::uint32_t dataBytes = values * 2;
    std::string bytes = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data chunk's header make 36.
    AppendLittleEndian(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    AppendLittleEndian(bytes, 16, 4);                                             // the fmt chunk's size
    AppendLittleEndian(bytes, 1, 2);                                              // PCM
    AppendLittleEndian(bytes, 1, 2);                                              // one channel
    AppendLittleEndian(bytes, static_cast<std::uint32_t>(ratePerSecond), 4);      // values per second
    AppendLittleEndian(bytes, static_cast<std::uint32_t>(ratePerSecond) * 2, 4);  // bytes per second
    AppendLittleEndian(bytes, 2, 2);                                              // bytes per value
    AppendLittleEndian(bytes, 16, 2);                                             // bits per value
    bytes += "data";
    AppendLittleEndian(bytes, dataBytes, 4);
    for (const double fraction : fractions) {
        // Clamping first keeps the result within 16 bits: 1.5 gives 32767, and -1 gives -32767,
        // stored as 01 80.
        const long value = std::lround(std::fmax(-1.0, std::fmin(1.0, fraction)) * 32767.0);
        AppendLittleEndian(bytes, static_cast<std::uint32_t>(value) & 0xffffu, 2);
    }
    return bytes;
}

RecordingFolder::RecordingFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quarn-recording-XXXXXX";
    // mkdtemp fills in the X's in place, so the path is taken only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder for recordings");
    path_ = pattern;
}

RecordingFolder::~RecordingFolder() {
    // The error_code overload reports failure without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string RecordingFolder::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = path_ + "/" + name;
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string RecordingFolder::WriteVoltages(const std::string& name, const std::vector<double>& volts) const {
    std::string text;
    char line[64];
    for (const double value : volts) {
        // Seventeen significant digits bring back the same double when read.
        std::snprintf(line, sizeof line, "%.17g\n", value);
        text += line;
    }
    return Write(name, text);
}
