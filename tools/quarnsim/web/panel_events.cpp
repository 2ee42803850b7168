/*
 * Sends each open page a run of server-sent events with one card's state, scope traces and
 * spectrum. Stream checks the query, takes one of the limited places and hands cpp-httplib a
 * provider, which it calls again for each frame. The provider waits in AwaitFrame, which paces the
 * frames and notices Stop under stopLock_, then builds the JSON in Frame under the lock on the
 * card's control. What a page has been sent lives in its PageStream, which the provider keeps
 * alive.
 */
#include "panel_events.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <vector>

#include "card_numbers.h"
#include "number_text.h"
#include "panel_json.h"
#include "signal_scope_source.h"
#include "spectrum.h"
#include "stream_scope_source.h"

namespace {

using namespace std::chrono_literals;

// Pages open at once, each holding one event stream (and a connection) and
// the card's state read twenty times a second for it.
constexpr int kMostPages = 4;
constexpr auto kFrameInterval = 50ms;
// At 50 ms a frame, a spectrum is due every 250 ms.
constexpr int kFramesPerSpectrum = 5;
constexpr double kShortestWindow = 0.01, kLongestWindow = 10.0;

}  // namespace

// One page's event stream: what it shows and what it has been sent.
struct PageStream {
    PageStream(DeviceControl& control, std::int32_t card, double window, int spectrum)
        : cardId(card),
          windowSeconds(window),
          spectrumInput(spectrum),
          signals(control, card),
          source(control, card, signals) {}
    std::int32_t cardId;
    double windowSeconds;
    int spectrumInput;
    // What a running measurement streams as its program receives it, the
    // rest from the card's signal settings.
    SignalScopeSource signals;
    // Built from signals, so it must stay declared after it: members are initialized in the order
    // of their declaration.
    StreamScopeSource source;
    // Empty at first, so the first frame carries the status.
    std::string statusSent;
    long frames = 0;
    std::chrono::steady_clock::time_point nextFrame = std::chrono::steady_clock::now();
};

void PanelEvents::Stream(const httplib::Request& request, httplib::Response& response) {
    std::int32_t cardId = firstCard_;
    if (request.has_param("card")) {
        int card = 0;
        // Held only while the card is looked up; each frame takes the lock anew.
        const std::lock_guard<std::mutex> lock(shared_.lock);
        if (!WholeNumber(request, "card", 0, INT32_MAX, card) ||
            !shared_.control.FindCard(std::to_string(card), cardId)) {
            return Answer(response, kBadRequest, "no card \"" + request.get_param_value("card").substr(0, 40) + "\"");
        }
    }
    double window = 1.0;
    if (request.has_param("window") &&
        (!FiniteNumber(request, "window", window) || window < kShortestWindow || window > kLongestWindow)) {
        return Answer(
            response, kBadRequest,
            "the window is from " + NumberText(kShortestWindow) + " to " + NumberText(kLongestWindow) + " seconds");
    }
    int spectrum = 0;
    if (request.has_param("spectrum") && !WholeNumber(request, "spectrum", 0, kAnalogInputCount - 1, spectrum)) {
        return Answer(response, kBadRequest,
                      "the spectrum's input is from 0 to " + std::to_string(kAnalogInputCount - 1));
    }
    // Counting before comparing keeps two simultaneous requests from both taking the last place:
    // with 3 pages open they get 4 and 5, and the one with 5 steps back and is refused.
    if (++pages_ > kMostPages) {
        --pages_;
        return Answer(response, kTooManyPages,
                      "at most " + std::to_string(kMostPages) + " pages at once: close one and reload");
    }
    // Shared because the provider runs after this function has returned, and a std::function needs
    // a capture that can be copied.
    auto stream = std::make_shared<PageStream>(shared_.control, cardId, window, spectrum);
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
            // done() ends the chunked answer properly, so true is returned; a failed write returns
            // false below, which makes cpp-httplib give up the connection.
            if (!AwaitFrame(*stream)) {
                sink.done();
                return true;
            }
            // The blank line ends the event, so the JSON itself must stay on one line.
            const std::string frame = "data: " + Frame(*stream) + "\n\n";
            return sink.write(frame.data(), frame.size());
        },
        [this](bool) { --pages_; });
}

void PanelEvents::Stop() {
    {
        const std::lock_guard<std::mutex> lock(stopLock_);
        stopping_ = true;
    }
    stopped_.notify_all();
}

bool PanelEvents::AwaitFrame(PageStream& stream) {
    std::unique_lock<std::mutex> lock(stopLock_);
    // Returns early only for Stop. A frame due at 100 ms and sent on time puts the next at 150;
    // one that wakes at 170 puts it at 170.
    stopped_.wait_until(lock, stream.nextFrame, [this] { return stopping_; });
    // A stream that fell behind (a busy machine) goes on from now, not in a burst.
    stream.nextFrame = std::max(stream.nextFrame + kFrameInterval, std::chrono::steady_clock::now());
    return !stopping_;
}

std::string PanelEvents::Frame(PageStream& stream) {
    const std::lock_guard<std::mutex> lock(shared_.lock);
    const DeviceStatus status = shared_.control.Status();
    std::string frame = "{";
    std::string statusJson = StatusJson(status, stream.cardId);
    if (statusJson != stream.statusSent) {
        frame += "\"status\":" + statusJson + ",";
        stream.statusSent = std::move(statusJson);
    }
    // Stays null when the card is not in the status: the frame then has no traces and no spectrum.
    // Otherwise it points into status, which must outlive its use.
    const CardStatus* card = nullptr;
    for (const CardStatus& each : status.cards) {
        if (each.cardId == stream.cardId) card = &each;
    }
    frame += "\"scope\":" +
             TracesJson(card != nullptr ? stream.source.Take(*card, stream.windowSeconds) : std::vector<ScopeTrace>());
    std::vector<double> latest;
    double rate = 0.0;
    // The count goes up only while the card is present, and frames 0, 5, 10 and so on try a
    // spectrum. When LatestValues has none to give, the next try is five frames later.
    if (card != nullptr && stream.frames++ % kFramesPerSpectrum == 0 &&
        stream.source.LatestValues(*card, stream.spectrumInput, kSpectrumLength, latest, rate)) {
        frame += ",\"spectrum\":" + SpectrumJson(stream.spectrumInput, rate, AmplitudeSpectrum(latest));
    }
    return frame + "}";
}
