// cpp-httplib's server with bounds on what a client may hold: each
// connection is served on a thread of its own, up to a number of them, so
// that a client slow to send its request keeps no other waiting; a request
// must arrive whole within a bound from when the server is ready for it, or
// its connection is closed without an answer (cpp-httplib bounds each read
// alone, which a client sending a byte at a time never reaches). A
// connection past the most is closed at once.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

class BoundedHttpServer : public httplib::Server {
public:
    BoundedHttpServer(std::size_t mostConnections, std::chrono::milliseconds requestBound);

    // Binds to the address and port (0: one the system chooses), with a
    // queue of connections not yet accepted as long as the most served at
    // once (cpp-httplib's own holds 5: a sixth client that connects at the
    // same moment is not answered for a second). The port, or -1.
    int Bind(const char* host, int port);

    // Ends listen_after_bind, also one called after this (cpp-httplib's
    // stop does nothing until the server has started listening).
    void Stop();

private:
    // Called by the accepting thread's queue for each connection.
    bool process_and_close_socket(socket_t sock) override;

    std::size_t mostConnections_;
    std::chrono::milliseconds requestBound_;
};
