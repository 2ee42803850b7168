// quarnsim serve over cpp-httplib: wires the page's server together from its
// parts (access, routes, events, actions, recordings), serves on the
// loopback address and ends on a signal.
#include <pthread.h>
#include <signal.h>

#include <httplib.h>

#include <cstdio>
#include <string>
#include <thread>

#include "access.h"
#include "background_recording.h"
#include "bounded_http_server.h"
#include "panel_actions.h"
#include "panel_events.h"
#include "panel_http.h"
#include "panel_recordings.h"
#include "panel_routes.h"
#include "serve.h"

namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr std::size_t kLargestBody = 4096;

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
    // Declared in the order they depend on one another: the recordings,
    // whose threads take the control, end first.
    SharedControl shared(control);
    PanelEvents events(shared, cardId);
    PanelActions actions(shared);
    PanelRecordings recordings(shared);
    const int bound = server.Bind(kLoopback, port);
    if (bound <= 0) {
        std::fprintf(stderr, "quarnsim: cannot listen on %s:%d (%s)\n", kLoopback, port,
                     port == 0 ? "no free port" : "is the port in use?");
        return 1;
    }
    const PanelAccess access(token, bound);
    RoutePanel(server, access, events, actions, recordings);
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
    events.Stop();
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
