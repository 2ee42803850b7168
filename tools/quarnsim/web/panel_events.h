// The page's event stream (/events): a frame twenty times a second with the
// card's state when it changed, the scope's new values and, every fifth
// frame, a spectrum; at most four pages at once.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "panel_http.h"

struct PageStream;

class PanelEvents {
public:
    // cardId: the card a page shows that names none.
    PanelEvents(SharedControl& shared, std::int32_t cardId) : shared_(shared), firstCard_(cardId) {}

    // Starts a page's stream (card, window and spectrum from its query).
    void Stream(const httplib::Request& request, httplib::Response& response);
    // Ends every page's stream at its next frame.
    void Stop();

private:
    // Waits for the stream's next frame; false when the server ends first.
    bool AwaitFrame(PageStream& stream);
    std::string Frame(PageStream& stream);

    SharedControl& shared_;
    std::int32_t firstCard_;
    std::atomic<int> pages_{0};
    std::mutex stopLock_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};
