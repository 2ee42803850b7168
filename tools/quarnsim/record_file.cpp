/*
 * Writes rows of volts as text or as a sound file behind one set of calls. Open chooses by the
 * format and sets either the text handle or the sound handle; Write and Close then go by which
 * handle is set, not by the format. Open also fixes the column count, by which Write splits its
 * flat list of values into rows. Without libsndfile the sound branches are not compiled and Open
 * refuses those formats.
 */
#include "record_file.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "recording.h"

#ifdef QUARN_WITH_SNDFILE
#include <sndfile.h>
#endif

namespace {

// Only the path's letters are lowered, so the extension must be given in lower case: ".CSV" then
// matches ".csv". The cast keeps bytes above 127 from reaching tolower as negative numbers.
bool EndsWith(std::string_view path, std::string_view extension) {
    if (path.size() < extension.size()) return false;
    const std::string_view end = path.substr(path.size() - extension.size());
    for (std::size_t at = 0; at < end.size(); ++at) {
        if (std::tolower(static_cast<unsigned char>(end[at])) != extension[at]) return false;
    }
    return true;
}

// Reads errno, so it belongs right after the call that failed.
std::string SystemError() { return std::strerror(errno); }

}  // namespace

// For an unknown extension the format is left as the caller had it.
bool RecordFormatOf(std::string_view path, RecordFormat& format) {
    if (EndsWith(path, ".csv")) {
        format = RecordFormat::Csv;
    } else if (EndsWith(path, ".wav")) {
        format = RecordFormat::Wav;
    } else if (EndsWith(path, ".flac")) {
        format = RecordFormat::Flac;
    } else {
        return false;
    }
    return true;
}

bool WritesSoundFiles() {
#ifdef QUARN_WITH_SNDFILE
    return true;
#else
    return false;
#endif
}

#ifdef QUARN_WITH_SNDFILE
struct RecordFile::Sound {
    SNDFILE* file = nullptr;
};
#else
// Empty, but still a complete type, which the unique_ptr member needs for its destruction in
// either build.
struct RecordFile::Sound {};
#endif

// Defined here and not in the header, where Sound is only declared.
RecordFile::RecordFile() = default;

// An error in closing is lost here; a caller who must know of it calls Close first. The second
// Close then finds no handle and does nothing.
RecordFile::~RecordFile() {
    std::string ignored;
    Close(ignored);
}

bool RecordFile::CheckWritable(const std::string& path, std::string& error) {
    // "wb" makes the file, or empties one that is already there.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fclose(file) != 0) {
        error = "cannot write " + path + ": " + SystemError();
        return false;
    }
    return true;
}

bool RecordFile::Open(const std::string& path, RecordFormat format, const std::vector<int>& inputs,
                      double ratePerSecond, const std::string& comment, std::string& error) {
    format_ = format;
    path_ = path;
    columns_ = inputs.size();
    if (format == RecordFormat::Csv) {
        text_ = std::fopen(path.c_str(), "wb");
        if (text_ == nullptr) {
            error = "cannot write " + path + ": " + SystemError();
            return false;
        }
        std::string header;
        // Inputs 0 and 3 give "input 0 (V),input 3 (V)".
        for (const int input : inputs)
            header += (header.empty() ? "" : ",") + ("input " + std::to_string(input) + " (V)");
        header += "\n";
        if (std::fputs(header.c_str(), text_) < 0) {
            error = "cannot write " + path + ": " + SystemError();
            return false;
        }
        return true;
    }
#ifdef QUARN_WITH_SNDFILE
    // libsndfile takes the rate as an int, so a fraction would be lost: 1000 passes, 0.5 and
    // 1000.5 are refused. A NaN is refused too, as it never equals its own floor.
    if (ratePerSecond < 1.0 || std::floor(ratePerSecond) != ratePerSecond || ratePerSecond > 655350.0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", ratePerSecond);
        error = std::string("a sound file holds a whole number of values per second, not ") + rate +
                ": record to a .csv file";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(ratePerSecond);
    info.channels = static_cast<int>(inputs.size());
    info.format = format == RecordFormat::Wav ? SF_FORMAT_WAV | SF_FORMAT_FLOAT : SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    // Asked before sf_open, so a refused combination of format and channels does not touch the
    // file.
    if (sf_format_check(&info) == 0) {
        error = "cannot write " + path + ": " + (format == RecordFormat::Flac ? "FLAC holds at most 8 inputs" : "") +
                " (record to a .wav or .csv file)";
        return false;
    }
    sound_ = std::make_unique<Sound>();
    sound_->file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, the reason comes from sf_strerror(nullptr). The reset keeps Write and
    // Close from using a null handle.
    if (sound_->file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        sound_.reset();
        return false;
    }
    // Beyond full scale a value stays at it (an integer format would wrap).
    sf_command(sound_->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_set_string(sound_->file, SF_STR_COMMENT, comment.c_str());
    sf_set_string(sound_->file, SF_STR_SOFTWARE, "quarnsim record");
    return true;
#else
    (void)ratePerSecond;
    (void)comment;
    error = "this quarnsim writes CSV only (built without libsndfile): record to a .csv file";
    return false;
#endif
}

// The number of values must be a multiple of the column count, since the count of columns starts
// anew with each call.
bool RecordFile::Write(const std::vector<double>& rows, std::string& error) {
    if (columns_ == 0 || rows.empty()) return true;
    if (text_ != nullptr) {
        std::string text;
        text.reserve(rows.size() * 12);
        for (std::size_t at = 0; at < rows.size(); ++at) {
            // The volts came as floats: their shortest text gives them back.
            char number[32];
            // Printed as a double, a float 0.1 would read 0.10000000149011612; cast back it reads
            // 0.1. The 32 characters hold any float's shortest text, so the error code is not
            // looked at.
            const auto written = std::to_chars(number, number + sizeof number, static_cast<float>(rows[at]));
            text.append(number, written.ptr);
            // With two columns, the values at 0 and 2 are followed by a comma, those at 1 and 3 by
            // a line end.
            text += (at + 1) % columns_ == 0 ? '\n' : ',';
        }
        // Flushed at once: the file shows what was taken while it grows.
        if (std::fwrite(text.data(), 1, text.size(), text_) != text.size() || std::fflush(text_) != 0) {
            error = "cannot write " + path_ + ": " + SystemError();
            return false;
        }
        return true;
    }
#ifdef QUARN_WITH_SNDFILE
    if (sound_ != nullptr) {
        std::vector<double> scaled(rows.size());
        for (std::size_t at = 0; at < rows.size(); ++at) scaled[at] = rows[at] / kDefaultVoltsPerFullScale;
        // A frame is one value for each channel: 6 values of 2 inputs are 3 frames.
        const auto frames = static_cast<sf_count_t>(rows.size() / columns_);
        if (sf_writef_double(sound_->file, scaled.data(), frames) != frames) {
            error = "cannot write " + path_ + ": " + sf_strerror(sound_->file);
            return false;
        }
    }
#endif
    return true;
}

bool RecordFile::Close(std::string& error) {
    bool closed = true;
    if (text_ != nullptr) {
        // Buffered data may fail to reach the disk only now, so the result counts. The handle is
        // dropped either way, as a FILE may not be used after fclose even if that failed.
        closed = std::fclose(text_) == 0;
        if (!closed) error = "cannot write " + path_ + ": " + SystemError();
        text_ = nullptr;
    }
#ifdef QUARN_WITH_SNDFILE
    if (sound_ != nullptr) {
        closed = sf_close(sound_->file) == 0;
        if (!closed) error = "cannot write " + path_ + ": " + sf_strerror(nullptr);
        sound_.reset();
    }
#endif
    return closed;
}
