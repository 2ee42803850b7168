// The file that quarnsim record writes: one column per analog input, one
// row per sample, as a sound file through libsndfile (WAV as 32-bit floats,
// FLAC as 24-bit integers; the volts as fractions of a full scale of 10 V,
// the inputs' range, as `analog <ch> file <path>` plays them back) or as
// text (CSV with a header, in volts). The format comes from the extension.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class RecordFormat { Csv, Wav, Flac };

// The format of a file's extension (.csv, .wav, .flac, in any case); false
// for another.
bool RecordFormatOf(std::string_view path, RecordFormat& format);
// Whether this build writes sound files (libsndfile); without it only CSV.
bool WritesSoundFiles();

class RecordFile {
public:
    RecordFile();
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Whether the file can be written (it is made, empty); false and why.
    static bool CheckWritable(const std::string& path, std::string& error);

    // A file of these inputs at this rate; the comment goes into a sound
    // file's comment. False and why (one line) when it cannot be made.
    bool Open(const std::string& path, RecordFormat format, const std::vector<int>& inputs, double ratePerSecond,
              const std::string& comment, std::string& error);
    // Whole rows, the inputs' volts side by side.
    bool Write(const std::vector<double>& rows, std::string& error);
    bool Close(std::string& error);

private:
    struct Sound;

    RecordFormat format_ = RecordFormat::Csv;
    std::string path_;
    std::size_t columns_ = 0;
    std::FILE* text_ = nullptr;
    std::unique_ptr<Sound> sound_;
};
