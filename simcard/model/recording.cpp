/*
 * Loads a recording into volts and plays it back as a loop. LoadRecording checks the path, hands
 * the file to ReadText or ReadSound, and computes the mean; the readers report a fault as a short
 * text, which is then put behind the file's name. Text goes through VoltageTextReader, which keeps
 * a partial line between pieces, so Feed may be called many times and Finish once at the end. The
 * playback methods need at least one value, which the loader ensures.
 */
#include "recording.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <system_error>

#ifdef QUARN_WITH_SNDFILE
#include <sndfile.h>
#endif

#include "card_numbers.h"

namespace {

// Room for the file's name in a description of at most kLongestDescription characters,
// behind the card's own text and the settings line's number.
constexpr std::size_t kLongestShownPath = 36;

// Writes the fault text and returns null in one call, so that the loader can leave with "return
// problem(...)". It keeps references: the path and the text must outlive it.
class Problem {
public:
    Problem(const std::string& path, std::string& text) : path_(path), text_(text) {}
    std::shared_ptr<const Recording> operator()(const std::string& what) const {
        text_ = "Aufnahme " + ShortenedPath(path_, kLongestShownPath) + ": " + what;
        return nullptr;
    }

private:
    const std::string& path_;
    std::string& text_;
};

std::string TooManyValues(std::uint64_t maximumValues) {
    return "mehr als " + std::to_string(maximumValues) + " Werte";
}

bool ReadText(const std::string& path, std::uint64_t maximumValues, std::vector<double>& volts, std::string& problem) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = "nicht lesbar";
        return false;
    }
    VoltageTextReader reader(maximumValues);
    std::vector<char> chunk(1 << 16);
    while (file) {
        // The last read usually comes up short and sets the fail bit, yet gcount characters are
        // valid, so they are fed before the loop tests the stream again.
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!reader.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(file.gcount())))) {
            problem = reader.Problem();
            return false;
        }
    }
    // A read error ends the loop just as the end of the file does; the bad bit tells them apart.
    if (file.bad()) {
        problem = "nicht lesbar";
        return false;
    }
    // A last line without a newline is still held in the reader, and its value would be lost
    // without this call.
    if (!reader.Finish()) {
        problem = reader.Problem();
        return false;
    }
    volts = std::move(reader.Values());
    return true;
}

#ifdef QUARN_WITH_SNDFILE
struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

bool ReadSound(const std::string& path, double voltsPerFullScale, std::uint64_t maximumValues,
               std::vector<double>& volts, double& ratePerSecond, std::string& problem) {
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, SoundFileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    // There is no handle to ask after a failed open, so sf_error gets null and reports on that
    // last attempt.
    if (!file) {
        // Beyond its four public codes, libsndfile names what a format's
        // reader found amiss in the file's header.
        switch (sf_error(nullptr)) {
            case SF_ERR_UNRECOGNISED_FORMAT: problem = "unbekanntes Format (Text braucht rate <Hz>)"; break;
            case SF_ERR_SYSTEM: problem = "nicht lesbar"; break;
            case SF_ERR_UNSUPPORTED_ENCODING: problem = "Kodierung nicht unterstuetzt"; break;
            default: problem = "Kopf beschaedigt oder abgeschnitten"; break;
        }
        return false;
    }
    // The rate is later a divisor in LoopLength, and the channel count is the step between frames.
    if (info.samplerate <= 0 || info.channels <= 0) {
        problem = "Kopf beschaedigt oder abgeschnitten";
        return false;
    }
    // Refuses an oversized count before reserve would ask for that much memory. A header that
    // claims too few frames is caught by the check in the loop.
    if (info.frames > 0 && static_cast<std::uint64_t>(info.frames) > maximumValues) {
        problem = TooManyValues(maximumValues);
        return false;
    }
    ratePerSecond = info.samplerate;
    // The first channel of each frame; a header's count is never trusted
    // beyond the bound.
    constexpr sf_count_t kFramesPerRead = 1024;
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<double> frames(static_cast<std::size_t>(kFramesPerRead) * channels);
    volts.reserve(static_cast<std::size_t>(std::max<sf_count_t>(info.frames, 0)));
    while (true) {
        const sf_count_t read = sf_readf_double(file.get(), frames.data(), kFramesPerRead);
        if (read <= 0) break;
        for (sf_count_t frame = 0; frame < read; ++frame) {
            // Frames are interleaved: with 2 channels, frame 3 of this read has its first channel
            // at element 6.
            const double value = frames[static_cast<std::size_t>(frame) * channels];
            if (!std::isfinite(value)) {
                problem = "Wert " + std::to_string(volts.size() + 1) + " ist keine Zahl";
                return false;
            }
            if (volts.size() == maximumValues) {
                problem = TooManyValues(maximumValues);
                return false;
            }
            volts.push_back(value * voltsPerFullScale);
        }
    }
    return true;
}
#else
bool ReadSound(const std::string&, double, std::uint64_t, std::vector<double>&, double&, std::string& problem) {
    problem = "ohne libsndfile gebaut: nur Text mit rate <Hz>";
    return false;
}
#endif

}  // namespace

// Turns the time into a fractional position in the loop and blends the two values around it. With
// 4 values at 2 per second, 2.25 s is position 4.5, wrapped to 0.5: halfway between values 0 and
// 1.
double Recording::VoltsAtSecond(double seconds) const {
    const auto length = static_cast<long double>(volts.size());
    long double position = std::fmod(static_cast<long double>(seconds) * ratePerSecond, length);
    // fmod keeps the sign of its first argument, so a time before the start counts back from the
    // loop's end: -0.5 in a loop of 4 becomes 3.5.
    if (position < 0) position += length;
    // A tiny negative position plus the length can round to the length itself, which would index
    // one past the last value.
    const auto before = std::min(static_cast<std::size_t>(position), volts.size() - 1);
    const std::size_t after = (before + 1) % volts.size();
    const auto fraction = static_cast<double>(position - static_cast<long double>(before));
    return volts[before] + fraction * (volts[after] - volts[before]);
}

std::uint64_t Recording::LoopLength(double cardRatePerSecond) const {
    // 44100 values at 44100 per second last one second, so at a card rate of 1000 the loop has
    // 1000 samples.
    const double samples = std::round(static_cast<double>(volts.size()) * cardRatePerSecond / ratePerSecond);
    return samples < 1.0 ? 1 : static_cast<std::uint64_t>(samples);
}

double Recording::VoltsInLoop(std::uint64_t index, std::uint64_t loopLength) const {
    if (loopLength == volts.size()) return volts[index];
    // Index times the recording's length over the loop's, exactly: a loop of
    // a table (at most 2^20) times a recording's length fits in 64 bits.
    const std::uint64_t scaled = index * volts.size();
    // The quotient is the value before, the remainder the way to the next. With 3 values in a loop
    // of 6, index 5 scales to 15: before is 2, after wraps to 0, and the fraction is 3/6.
    const auto before = static_cast<std::size_t>(scaled / loopLength);
    const std::size_t after = (before + 1) % volts.size();
    const double fraction = static_cast<double>(scaled % loopLength) / static_cast<double>(loopLength);
    return volts[before] + fraction * (volts[after] - volts[before]);
}

std::shared_ptr<const Recording> LoadRecording(const RecordingSource& source, std::string& problemText,
                                               std::uint64_t maximumValues) {
    const Problem problem(source.path, problemText);
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(source.path, error);
    // Asked before the error code, because a missing file may set that too and would then be
    // reported as unreadable.
    if (status.type() == fs::file_type::not_found) return problem("nicht gefunden");
    if (error) return problem("nicht lesbar");
    if (status.type() == fs::file_type::directory) return problem("ist ein Ordner");
    // A pipe or a device could block or never end.
    if (status.type() != fs::file_type::regular) return problem("keine gewoehnliche Datei");
    // On failure file_size returns its largest value and sets the error; the file then goes on to
    // the reader, which reports what it finds.
    if (fs::file_size(source.path, error) == 0 && !error) return problem("leer");

    auto recording = std::make_shared<Recording>();
    std::string what;
    // A positive text rate alone selects the text reader; the file's extension plays no part.
    if (source.textRatePerSecond > 0.0) {
        recording->ratePerSecond = source.textRatePerSecond;
        if (!ReadText(source.path, maximumValues, recording->volts, what)) return problem(what);
    } else if (!ReadSound(source.path, source.voltsPerFullScale, maximumValues, recording->volts,
                          recording->ratePerSecond, what)) {
        return problem(what);
    }
    // A text of only blank and comment lines, or a sound without frames, gets this far without a
    // fault. Playback divides by the number of values, so it must stop here.
    if (recording->volts.empty()) return problem("leer");
    recording->meanVolts = std::accumulate(recording->volts.begin(), recording->volts.end(), 0.0) /
                           static_cast<double>(recording->volts.size());
    return recording;
}

bool VoltageTextReader::Feed(std::string_view text) {
    if (!problem_.empty()) return false;
    for (const char character : text) {
        if (character == '\n') {
            if (!TakeLine()) return false;
        } else if (line_.size() < kLongestLine) {
            line_ += character;
        } else {
            // The excess is dropped, so a file without newlines cannot make the line grow; the
            // fault is reported when the line ends.
            lineTooLong_ = true;
        }
    }
    return true;
}

bool VoltageTextReader::Finish() {
    if (!problem_.empty()) return false;
    // After a text that ends in a newline nothing is held, so no extra line is counted.
    if (!line_.empty() || lineTooLong_) return TakeLine();
    return true;
}

bool VoltageTextReader::TakeLine() {
    // Blank and comment lines count too, so the number in a fault text matches the line in the
    // file.
    ++lineNumber_;
    const std::string where = "Zeile " + std::to_string(lineNumber_);
    if (lineTooLong_) {
        problem_ = where + " laenger als " + std::to_string(kLongestLine) + " Zeichen";
        return false;
    }
    // Treating the carriage return as blank lets files with CRLF line ends through.
    const std::size_t first = line_.find_first_not_of(" \t\r");
    if (first == std::string::npos || line_[first] == '#') {
        line_.clear();
        return true;
    }
    const std::size_t last = line_.find_last_not_of(" \t\r");
    const char* begin = line_.data() + first;
    const char* end = line_.data() + last + 1;
    // "+1.5" loses its plus, while "+-1.5" and a lone "+" keep it and so fail to parse.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;  // from_chars takes no plus sign
    double value = 0.0;
    const auto parsed = std::from_chars(begin, end, value);
    // The end must be reached, which refuses "1,5" and "1.5 V"; from_chars also accepts "inf" and
    // "nan", which the last test turns away.
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value)) {
        problem_ = where + " ist keine Spannung";
        return false;
    }
    if (values_.size() == maximumValues_) {
        problem_ = TooManyValues(maximumValues_);
        return false;
    }
    values_.push_back(value);
    line_.clear();
    return true;
}

std::string ShortenedPath(std::string_view path, std::size_t maxLength) {
    constexpr std::string_view kElided = "...";
    if (path.size() <= maxLength) return std::string(path);
    if (maxLength <= kElided.size()) return std::string(kElided.substr(0, maxLength));
    // With maxLength 12, "/data/signals/a.wav" leaves the nine characters "als/a.wav", cut below
    // to "/a.wav", and the result is ".../a.wav".
    std::string_view tail = path.substr(path.size() - (maxLength - kElided.size()));
    // Start at a folder's name where one begins in the tail.
    const std::size_t slash = tail.find('/');
    // A slash at the very end is no place to cut: only the slash would remain of the path.
    if (slash != std::string_view::npos && slash + 1 < tail.size()) tail = tail.substr(slash);
    return std::string(kElided) + std::string(tail);
}

bool ReadsSoundFiles() {
#ifdef QUARN_WITH_SNDFILE
    return true;
#else
    return false;
#endif
}
