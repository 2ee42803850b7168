// Recorded signals for the analog inputs: a sound file (WAV, FLAC and the
// other formats libsndfile reads) or a text file of one voltage per line,
// loaded once and played looped at the card's rate, resampled linearly when
// the recording's rate differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The most values a recording may hold (its first channel): 64 million, so
// at most 512 MB of voltages, whatever a file's header claims.
constexpr std::uint64_t kMaximumRecordingValues = 64000000;
// What a value of 1 in a sound file (full scale) is, unless the setting
// says: the inputs' range of +-10 V.
constexpr double kDefaultVoltsPerFullScale = 10.0;

// What the setting names: the file and how to read it.
struct RecordingSource {
    std::string path;
    double voltsPerFullScale = kDefaultVoltsPerFullScale;  // a sound file's full scale
    double textRatePerSecond = 0.0;                        // > 0: a text file of voltages at this rate
};

struct Recording {
    std::vector<double> volts;  // as recorded, in volts
    double ratePerSecond = 1.0;
    double meanVolts = 0.0;  // the DC part, which AC coupling takes away

    // The looped recording at a time since its start, interpolated linearly.
    double VoltsAtSecond(double seconds) const;
    // The samples of one loop at a card's rate: the recording's length in
    // time, rounded to whole samples (at least one).
    std::uint64_t LoopLength(double cardRatePerSecond) const;
    // Sample index (0 to loopLength - 1) of one loop of loopLength samples
    // (at most 2^20, a table's), resampled linearly from the recording.
    double VoltsInLoop(std::uint64_t index, std::uint64_t loopLength) const;
};

// Loads the recording, at most maximumValues values. On a fault returns
// null and problem says which file and what is wrong, in a text short
// enough for an error description.
std::shared_ptr<const Recording> LoadRecording(const RecordingSource& source, std::string& problem,
                                               std::uint64_t maximumValues = kMaximumRecordingValues);

// Reads text of one voltage per line, fed in pieces of any size: blank
// lines and lines starting with # are skipped, a line holds at most 64
// characters. Memory grows only with the values kept.
class VoltageTextReader {
public:
    explicit VoltageTextReader(std::uint64_t maximumValues) : maximumValues_(maximumValues) {}
    // False on a fault, which Problem() then describes; no more text is taken.
    bool Feed(std::string_view text);
    bool Finish();  // the end of the text
    const std::string& Problem() const { return problem_; }
    std::vector<double>& Values() { return values_; }

private:
    static constexpr std::size_t kLongestLine = 64;
    bool TakeLine();

    std::uint64_t maximumValues_;
    std::vector<double> values_;
    std::string line_;
    std::uint64_t lineNumber_ = 0;
    bool lineTooLong_ = false;
    std::string problem_;
};

// A path no longer than maxLength characters, its end kept (the file's
// name), the start replaced by "...".
std::string ShortenedPath(std::string_view path, std::size_t maxLength);

// Whether this build reads sound files (libsndfile); without it only text.
bool ReadsSoundFiles();
