// The page's record button: a recording of what a measurement delivers,
// run on a thread of its own, into a file that only the server's user can
// read and that is removed once the browser has it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "record.h"

// A new folder of its own under the system's temporary folder (mode 0700),
// named for the process (quarnsim-record-<process ID>-XXXXXX), holding one
// file (mode 0600); both removed with the object.
class PrivateFile {
public:
    // False and why when the folder or the file cannot be made.
    bool Make(const std::string& name, std::string& error);
    const std::string& Path() const { return path_; }

    PrivateFile() = default;
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

private:
    std::string folder_, path_;
};

// Removes from the temporary folder the folders of PrivateFile whose process
// has ended (one killed before it could remove them): only the user's own
// folders of that name, never what a link of that name points to. Those of
// a running process, and any whose process cannot be told, stay.
void RemoveAbandonedPrivateFiles();

// How long the end of a recording may take: its thread writes what it took
// and closes the file, a matter of milliseconds; only a hung thread (a file
// system that no longer answers) reaches it.
constexpr std::chrono::milliseconds kRecordingEndBound{5000};

class BackgroundRecording {
public:
    // Starts recording at once (MeasurementRecorder, RunRecorder): cardNow
    // gives the card's state, false when the card is gone.
    BackgroundRecording(std::unique_ptr<CardStreamReader> reader, const std::string& path, RecordFormat format,
                        std::function<bool(CardStatus&)> cardNow);
    // Stops it and waits for its thread.
    ~BackgroundRecording();
    BackgroundRecording(const BackgroundRecording&) = delete;
    BackgroundRecording& operator=(const BackgroundRecording&) = delete;

    MeasurementRecorder::Summary Now() const { return recorder_.Now(); }

    // Tells it to stop and waits for its end, at most the bound. False, and
    // an error line, when it has not ended by then: it has been told to
    // stop, its file keeps what it has written, and End may be called again.
    bool End(std::chrono::milliseconds bound, std::string& error);

private:
    MeasurementRecorder recorder_;
    std::function<bool(CardStatus&)> cardNow_;
    std::atomic<bool> stop_{false};
    std::mutex endLock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};
