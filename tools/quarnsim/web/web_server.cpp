// quarnsim serve over cpp-httplib: the page, its event stream of frames
// (the card's state, the scope's new values, a spectrum) twenty times a
// second, and the actions of its controls, each through DeviceControl as the
// command-line panel's. Every request passes the checks of access.h first;
// a bad one gets a 4xx answer and the server goes on.
#include <pthread.h>
#include <signal.h>

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "access.h"
#include "background_recording.h"
#include "bounded_http_server.h"
#include "number_text.h"
#include "panel_commands.h"
#include "panel_json.h"
#include "panel_page.h"
#include "serve.h"
#include "signal_scope_source.h"
#include "spectrum.h"
#include "stream_scope_source.h"

namespace {

using namespace std::chrono_literals;

constexpr char kLoopback[] = "127.0.0.1";
// Pages open at once, each holding one event stream (and a connection) and
// the card's state read twenty times a second for it.
constexpr int kMostPages = 4;
constexpr std::size_t kLargestBody = 4096;
constexpr std::size_t kLongestSetting = 300;
constexpr auto kFrameInterval = 50ms;
constexpr int kFramesPerSpectrum = 5;
constexpr double kShortestWindow = 0.01, kLongestWindow = 10.0;

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kConflict = 409;  // a recording runs already, or none does
constexpr int kRefused = 422;   // well formed, but the card refused it
constexpr int kTooManyPages = 429;
constexpr int kNotEnded = 503;

void Answer(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

// What the server answers to what it refuses before any handler sees it.
std::string StatusText(int status) {
    switch (status) {
        case kBadRequest: return "400 bad request";
        case kNotFound: return "404 nothing here: the page is /";
        case 405: return "405 not a method of this address";
        case 413: return "413 request too large";
        case 414: return "414 address too long";
        default: return std::to_string(status) + " refused";
    }
}

void AnswerJson(httplib::Response& response, int status, const std::string& json) {
    response.status = status;
    response.set_content(json, "application/json");
}

// A whole number from min to max, nothing else.
bool WholeNumber(const httplib::Request& request, const char* name, int min, int max, int& value) {
    if (!request.has_param(name)) return false;
    const std::string text = request.get_param_value(name);
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && value >= min && value <= max;
}

// A finite number, nothing else.
bool FiniteNumber(const httplib::Request& request, const char* name, double& value) {
    if (!request.has_param(name)) return false;
    const std::string text = request.get_param_value(name);
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && std::isfinite(value);
}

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
    StreamScopeSource source;
    std::string statusSent;
    long frames = 0;
    std::chrono::steady_clock::time_point nextFrame = std::chrono::steady_clock::now();
};

// The formats the page offers, by the name it sends.
struct DownloadFormat {
    const char* name;
    RecordFormat format;
    const char* extension;
    const char* contentType;
};
constexpr DownloadFormat kDownloadFormats[] = {{"csv", RecordFormat::Csv, ".csv", "text/csv; charset=utf-8"},
                                               {"wav", RecordFormat::Wav, ".wav", "audio/wav"},
                                               {"flac", RecordFormat::Flac, ".flac", "audio/flac"}};

// A recording that the page started: its file, the server's own, goes to
// the browser when it is stopped.
struct PageRecording {
    const DownloadFormat* format = nullptr;
    std::shared_ptr<PrivateFile> file;         // outlives the recording: its download
    std::unique_ptr<BackgroundRecording> run;  // ends (and closes the file) first
};

class PanelServer {
public:
    PanelServer(DeviceControl& control, std::int32_t cardId, std::string token)
        : control_(control), firstCard_(cardId), token_(std::move(token)) {}

    void Route(httplib::Server& server, int port);
    // Ends every page's stream at its next frame.
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(stopLock_);
            stopping_ = true;
        }
        stopped_.notify_all();
    }

private:
    httplib::Server::HandlerResponse Admit(const httplib::Request& request, httplib::Response& response, int port);
    void Events(const httplib::Request& request, httplib::Response& response);
    void Act(const httplib::Request& request, httplib::Response& response);
    // The card that a change names (card=<ID>); false after a 400 answer.
    bool ChangedCard(const httplib::Request& request, httplib::Response& response, std::int32_t& cardId);
    void StartRecording(const httplib::Request& request, httplib::Response& response);
    void StopRecording(const httplib::Request& request, httplib::Response& response);
    bool Act(const std::string& action, const httplib::Request& request, std::int32_t cardId, std::string& message,
             std::string& error, bool& malformed);
    // Waits for the stream's next frame; false when the server ends first.
    bool AwaitFrame(PageStream& stream);
    std::string Frame(PageStream& stream);

    DeviceControl& control_;
    std::mutex controlLock_;  // DeviceControl serves one thread at a time
    std::int32_t firstCard_;
    std::string token_;
    std::atomic<int> pages_{0};
    // One recording per card at a time; held while one starts or ends (at
    // most kRecordingEndBound), never together with controlLock_, which a
    // recording's thread takes.
    std::mutex recordingsLock_;
    std::map<std::int32_t, PageRecording> recordings_;
    std::mutex stopLock_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

void PanelServer::Route(httplib::Server& server, int port) {
    server.set_pre_routing_handler([this, port](const httplib::Request& request, httplib::Response& response) {
        return Admit(request, response, port);
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kPanelPage, kPanelPageSize, "text/html; charset=utf-8");
    });
    server.Get("/events",
               [this](const httplib::Request& request, httplib::Response& response) { Events(request, response); });
    server.Post("/api/record/start", [this](const httplib::Request& request, httplib::Response& response) {
        StartRecording(request, response);
    });
    server.Post("/api/record/stop", [this](const httplib::Request& request, httplib::Response& response) {
        StopRecording(request, response);
    });
    server.Post(R"(/api/([a-z]+))",
                [this](const httplib::Request& request, httplib::Response& response) { Act(request, response); });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) Answer(response, response.status, StatusText(response.status));
    });
}

httplib::Server::HandlerResponse PanelServer::Admit(const httplib::Request& request, httplib::Response& response,
                                                    int port) {
    using Handled = httplib::Server::HandlerResponse;
    if (!HostIsLoopback(request.get_header_value("Host"), port)) {
        Answer(response, kForbidden, "the Host must be 127.0.0.1:" + std::to_string(port));
        return Handled::Handled;
    }
    // Reading the page and its stream takes the token in the address; a
    // change of the card takes it only in a header, which a form or page of
    // another site cannot send.
    const bool reads = request.method == "GET" || request.method == "HEAD";
    const std::string given = reads ? request.get_param_value("token") : request.get_header_value(kTokenHeader);
    if (!TokenMatches(given, token_)) {
        Answer(response, kForbidden,
               reads ? "open the address that quarnsim serve printed, with its token"
                     : std::string("a change needs the token in the ") + kTokenHeader + " header");
        return Handled::Handled;
    }
    return Handled::Unhandled;
}

void PanelServer::Events(const httplib::Request& request, httplib::Response& response) {
    std::int32_t cardId = firstCard_;
    if (request.has_param("card")) {
        int card = 0;
        const std::lock_guard<std::mutex> lock(controlLock_);
        if (!WholeNumber(request, "card", 0, INT32_MAX, card) || !control_.FindCard(std::to_string(card), cardId)) {
            return Answer(response, kBadRequest, "no card \"" + request.get_param_value("card").substr(0, 40) + "\"");
        }
    }
    double window = 1.0;
    if (request.has_param("window") &&
        (!FiniteNumber(request, "window", window) || window < kShortestWindow || window > kLongestWindow)) {
        return Answer(response, kBadRequest, "the window is from 0.01 to 10 seconds");
    }
    int spectrum = 0;
    if (request.has_param("spectrum") && !WholeNumber(request, "spectrum", 0, kAnalogInputCount - 1, spectrum)) {
        return Answer(response, kBadRequest, "the spectrum's input is from 0 to 15");
    }
    if (++pages_ > kMostPages) {
        --pages_;
        return Answer(response, kTooManyPages,
                      "at most " + std::to_string(kMostPages) + " pages at once: close one and reload");
    }
    auto stream = std::make_shared<PageStream>(control_, cardId, window, spectrum);
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
            if (!AwaitFrame(*stream)) {
                sink.done();
                return true;
            }
            const std::string frame = "data: " + Frame(*stream) + "\n\n";
            return sink.write(frame.data(), frame.size());
        },
        [this](bool) { --pages_; });
}

bool PanelServer::AwaitFrame(PageStream& stream) {
    std::unique_lock<std::mutex> lock(stopLock_);
    stopped_.wait_until(lock, stream.nextFrame, [this] { return stopping_; });
    // A stream that fell behind (a busy machine) goes on from now, not in a burst.
    stream.nextFrame = std::max(stream.nextFrame + kFrameInterval, std::chrono::steady_clock::now());
    return !stopping_;
}

std::string PanelServer::Frame(PageStream& stream) {
    const std::lock_guard<std::mutex> lock(controlLock_);
    const DeviceStatus status = control_.Status();
    std::string frame = "{";
    std::string statusJson = StatusJson(status, stream.cardId);
    if (statusJson != stream.statusSent) {
        frame += "\"status\":" + statusJson + ",";
        stream.statusSent = std::move(statusJson);
    }
    const CardStatus* card = nullptr;
    for (const CardStatus& each : status.cards) {
        if (each.cardId == stream.cardId) card = &each;
    }
    frame += "\"scope\":" +
             TracesJson(card != nullptr ? stream.source.Take(*card, stream.windowSeconds) : std::vector<ScopeTrace>());
    std::vector<double> latest;
    double rate = 0.0;
    if (card != nullptr && stream.frames++ % kFramesPerSpectrum == 0 &&
        stream.source.LatestValues(*card, stream.spectrumInput, kSpectrumLength, latest, rate)) {
        frame += ",\"spectrum\":" + SpectrumJson(stream.spectrumInput, rate, AmplitudeSpectrum(latest));
    }
    return frame + "}";
}

bool PanelServer::ChangedCard(const httplib::Request& request, httplib::Response& response, std::int32_t& cardId) {
    int card = 0;
    const std::lock_guard<std::mutex> lock(controlLock_);
    if (!WholeNumber(request, "card", 0, INT32_MAX, card) || !control_.FindCard(std::to_string(card), cardId)) {
        AnswerJson(response, kBadRequest, "{\"error\":\"name a card by its ID (card=0)\"}");
        return false;
    }
    return true;
}

void PanelServer::StartRecording(const httplib::Request& request, httplib::Response& response) {
    std::int32_t cardId = 0;
    if (!ChangedCard(request, response, cardId)) return;
    const std::string formatName = request.get_param_value("format");
    PageRecording recording;
    for (const DownloadFormat& each : kDownloadFormats) {
        if (formatName == each.name) recording.format = &each;
    }
    if (recording.format == nullptr) {
        return AnswerJson(response, kBadRequest, "{\"error\":\"record needs a format: csv, wav or flac\"}");
    }
    if (recording.format->format != RecordFormat::Csv && !WritesSoundFiles()) {
        return AnswerJson(response, kRefused,
                          "{\"error\":\"this quarnsim writes CSV only (built without libsndfile)\"}");
    }
    const std::string card = std::to_string(cardId);
    const std::lock_guard<std::mutex> lock(recordingsLock_);
    if (recordings_.count(cardId) != 0) {
        return AnswerJson(response, kConflict,
                          "{\"error\":\"card " + card + " is being recorded already: stop that recording first\"}");
    }
    std::string error;
    recording.file = std::make_shared<PrivateFile>();
    std::unique_ptr<CardStreamReader> reader;
    if (recording.file->Make(std::string("recording") + recording.format->extension, error)) {
        // Watching from now on, as the recording starts.
        const std::lock_guard<std::mutex> controlLock(controlLock_);
        reader = control_.ReadStream(cardId);
    }
    if (reader == nullptr) {
        return AnswerJson(response, 500, "{\"error\":" + JsonString("cannot record: " + error) + "}");
    }
    recording.run = std::make_unique<BackgroundRecording>(
        std::move(reader), recording.file->Path(), recording.format->format, [this, cardId](CardStatus& found) {
            const std::lock_guard<std::mutex> controlLock(controlLock_);
            for (const CardStatus& each : control_.Status().cards) {
                if (each.cardId == cardId) {
                    found = each;
                    return true;
                }
            }
            return false;
        });
    recordings_.emplace(cardId, std::move(recording));
    AnswerJson(response, 200,
               "{\"message\":\"recording card " + card + " as " + formatName + ": stop to save the file\"}");
}

void PanelServer::StopRecording(const httplib::Request& request, httplib::Response& response) {
    std::int32_t cardId = 0;
    if (!ChangedCard(request, response, cardId)) return;
    const std::string card = std::to_string(cardId);
    PageRecording recording;
    {
        const std::lock_guard<std::mutex> lock(recordingsLock_);
        const auto found = recordings_.find(cardId);
        if (found == recordings_.end()) {
            return AnswerJson(response, kConflict, "{\"error\":\"no recording of card " + card + " runs\"}");
        }
        std::string error;
        if (!found->second.run->End(kRecordingEndBound, error)) {
            // Kept: a second start is still refused, and the next stop tries again.
            return AnswerJson(response, kNotEnded, "{\"error\":" + JsonString(error) + "}");
        }
        recording = std::move(found->second);
        recordings_.erase(found);
    }
    MeasurementRecorder::Summary summary = recording.run->Now();
    recording.run.reset();
    // The browser names the file; the server's own path stays out of what it says.
    const std::string download = "quarnsim-card" + card + recording.format->extension;
    summary.file = download;
    std::string outcome = RecordOutcomeLine(summary);
    for (std::size_t at; (at = outcome.find(recording.file->Path())) != std::string::npos;) {
        outcome.replace(at, recording.file->Path().size(), download);
    }
    // A header's value: a program's name is another process's text.
    for (char& character : outcome) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) character = ' ';
    }
    auto file = std::make_shared<std::ifstream>(recording.file->Path(), std::ios::binary);
    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(recording.file->Path(), failure);
    if (summary.rows == 0 || !*file || failure) {
        return AnswerJson(response, kRefused, "{\"error\":" + JsonString(outcome) + "}");
    }
    response.set_header("Content-Disposition", "attachment; filename=\"" + download + "\"");
    response.set_header("X-Quarnsim-Recording", outcome);
    response.set_header("Cache-Control", "no-store");
    // The file goes as it is read; it and its folder are removed once sent (or the page has gone).
    std::shared_ptr<PrivateFile> owned = recording.file;
    response.set_content_provider(
        static_cast<std::size_t>(size), recording.format->contentType,
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char chunk[65536];
            file->clear();
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(chunk, static_cast<std::streamsize>(std::min(length, sizeof chunk)));
            const std::streamsize read = file->gcount();
            return read > 0 && sink.write(chunk, static_cast<std::size_t>(read));
        },
        [owned, file](bool) { file->close(); });
}

void PanelServer::Act(const httplib::Request& request, httplib::Response& response) {
    const std::string action = request.matches[1];
    std::int32_t cardId = 0;
    if (!ChangedCard(request, response, cardId)) return;
    std::string message, error;
    bool malformed = false;
    if (Act(action, request, cardId, message, error, malformed)) {
        return AnswerJson(response, 200, "{\"message\":" + JsonString(message) + "}");
    }
    AnswerJson(response, malformed ? kBadRequest : kRefused, "{\"error\":" + JsonString(error) + "}");
}

bool PanelServer::Act(const std::string& action, const httplib::Request& request, std::int32_t cardId,
                      std::string& message, std::string& error, bool& malformed) {
    const std::lock_guard<std::mutex> lock(controlLock_);
    const auto needs = [&](const char* what) {
        malformed = true;
        error = std::string(action) + " needs " + what;
        return false;
    };
    const PanelCommandEntry* entry = PageAction(action);
    if (entry != nullptr) {
        switch (entry->command) {
            case PanelCommand::Pin: {
                int pin = 0, state = 0;
                if (!WholeNumber(request, "pin", 0, kTtlLineCount - 1, pin) ||
                    !WholeNumber(request, "state", 0, 1, state)) {
                    return needs("a pin from 0 to 15 and a state of 0 or 1");
                }
                message = "pin " + std::to_string(pin) + (state != 0 ? " high" : " low");
                return control_.WritePin(cardId, pin, state != 0, error);
            }
            case PanelCommand::Output: {
                int output = 0;
                double volts = 0.0;
                if (!WholeNumber(request, "output", 0, kAnalogOutputCount - 1, output) ||
                    !FiniteNumber(request, "volts", volts)) {
                    return needs("an output from 0 to 3 and a voltage");
                }
                message = "output " + std::to_string(output) + " at " + NumberText(volts) + " V";
                return control_.WriteOutput(cardId, output, volts, error);
            }
            case PanelCommand::Set: {
                const std::string setting = request.get_param_value("setting");
                if (setting.empty() || setting.size() > kLongestSetting) return needs("a setting line");
                message = "set " + setting;
                return control_.Set(setting, cardId, error);
            }
            case PanelCommand::Trigger: message = "trigger fired"; return control_.FireTrigger(cardId, error);
            case PanelCommand::Unplug: message = "unplugged"; return control_.Unplug(cardId, error);
            case PanelCommand::Plug: message = "plugged in"; return control_.Plug(cardId, error);
            case PanelCommand::Reset: message = "reset to the power-on state"; return control_.Reset(cardId, error);
            // The command line's alone (recording has requests of its own).
            case PanelCommand::Status:
            case PanelCommand::Watch:
            case PanelCommand::Serve:
            case PanelCommand::Record:
            case PanelCommand::Help: break;
        }
    }
    malformed = true;
    error = "no action \"" + action.substr(0, 40) + "\"";
    return false;
}

// On every answer. The page runs only its own scripts and styles (inline,
// so named by their hashes), talks to this server alone and is framed by no
// other page; its address, which holds the token, goes nowhere as a referrer.
httplib::Headers PolicyHeaders() {
    return {{"Content-Security-Policy", std::string("default-src 'none'; script-src ") + kPanelPageScripts +
                                            "; style-src " + kPanelPageStyles +
                                            "; connect-src 'self'; img-src data:; base-uri 'none'; "
                                            "form-action 'none'; frame-ancestors 'none'"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Content-Type-Options", "nosniff"}};
}

const char* SignalName(int signalNumber) {
    switch (signalNumber) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace

int Serve(DeviceControl& control, std::int32_t cardId, int port) {
    if (cardId == kAllCards) {
        const DeviceStatus status = control.Status();
        cardId = status.cards.empty() ? 0 : status.cards.front().cardId;
    }
    // The recordings' folders that a server killed before it could remove
    // them left behind.
    RemoveAbandonedPrivateFiles();
    std::string token, error;
    if (!NewAccessToken(token, error)) {
        std::fprintf(stderr, "quarnsim: %s\n", error.c_str());
        return 1;
    }
    // A page that goes away in the middle of a frame is a failed write, not
    // the end of the server. The signals that end it are taken by this
    // thread alone, blocked before the server's threads start.
    signal(SIGPIPE, SIG_IGN);
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&ending, signalNumber);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    BoundedHttpServer server(kMostConnections, kRequestBound);
    server.set_payload_max_length(kLargestBody);
    server.set_default_headers(PolicyHeaders());
    PanelServer panel(control, cardId, token);
    const int bound = server.Bind(kLoopback, port);
    if (bound <= 0) {
        std::fprintf(stderr, "quarnsim: cannot listen on %s:%d (%s)\n", kLoopback, port,
                     port == 0 ? "no free port" : "is the port in use?");
        return 1;
    }
    panel.Route(server, bound);
    std::printf("quarnsim serve: shared card %s, on %s:%d only; Ctrl-C ends it\n",
                control.AreaName().empty() ? "(the default)" : control.AreaName().c_str(), kLoopback, bound);
    std::printf("Open http://%s:%d/?token=%s\n", kLoopback, bound, token.c_str());
    std::fflush(stdout);

    const pthread_t mainThread = pthread_self();
    std::thread listener([&] {
        server.listen_after_bind();
        pthread_kill(mainThread, SIGUSR1);  // the server has ended: wake the main thread
    });
    int signalNumber = 0;
    while (sigwait(&ending, &signalNumber) != 0) {
    }
    panel.Stop();
    server.Stop();
    listener.join();
    if (signalNumber == SIGUSR1) {
        std::fprintf(stderr, "quarnsim: the web server ended by itself\n");
        return 1;
    }
    std::printf("quarnsim serve: ended by %s\n", SignalName(signalNumber));
    std::fflush(stdout);
    return 0;
}
