// The page's record button (/api/record/start and /stop): one recording per
// card at a time, in a private file of the server's that the stop sends to
// the browser and then removes.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "background_recording.h"
#include "panel_http.h"

struct DownloadFormat;

class PanelRecordings {
public:
    explicit PanelRecordings(SharedControl& shared) : shared_(shared) {}

    void Start(const httplib::Request& request, httplib::Response& response);
    void Stop(const httplib::Request& request, httplib::Response& response);

private:
    // A recording that the page started: its file, the server's own, goes to
    // the browser when it is stopped.
    struct PageRecording {
        const DownloadFormat* format = nullptr;
        std::shared_ptr<PrivateFile> file;         // outlives the recording: its download
        std::unique_ptr<BackgroundRecording> run;  // ends (and closes the file) first
    };

    SharedControl& shared_;
    // Held while one starts or ends (at most kRecordingEndBound), never
    // together with the control's lock, which a recording's thread takes.
    std::mutex recordingsLock_;
    std::map<std::int32_t, PageRecording> recordings_;
};
