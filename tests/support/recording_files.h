// Recordings that the tests write for the simulated card's inputs: WAV files
// made by hand as RIFF bytes (so the tests trust no audio library), text
// files of voltages, in a folder of their own that goes with the test.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// count values of a sine of the given amplitude.
std::vector<double> SineValues(double frequencyHz, double amplitude, double ratePerSecond, std::size_t count);

// A mono WAV file's bytes: 16-bit values, each value a fraction of full
// scale (-1 to 1). claimedValues, when given, is the count the header claims.
std::string WavBytes(int ratePerSecond, const std::vector<double>& fractions, long long claimedValues = -1);

// A folder for one test's files, removed with everything in it at the end.
class RecordingFolder {
public:
    RecordingFolder();
    ~RecordingFolder();
    RecordingFolder(const RecordingFolder&) = delete;
    RecordingFolder& operator=(const RecordingFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Writes the bytes to a file of the folder and gives its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // A text file of one voltage per line, with all the digits a double holds.
    std::string WriteVoltages(const std::string& name, const std::vector<double>& volts) const;

private:
    std::string path_;
};
