// quarnsim serve: the front panel as a web page, served to the user who
// started it on the loopback address, until Ctrl-C or SIGTERM.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "device_control.h"

// The time a client has to send the whole of a request, from when the
// server is ready for it (its connection made, or its last answer sent);
// one that takes longer is dropped without an answer.
constexpr std::chrono::milliseconds kRequestBound{2000};
// The connections served at once, each on a thread of its own; one more is
// closed as soon as it is made.
constexpr std::size_t kMostConnections = 128;

// Serves the page of the shared card (cardId: the card it shows first, or
// kAllCards for the first one) on 127.0.0.1 at the port (0: one the system
// chooses), printing the address to open with its token. The exit status:
// 0 when a signal ended it, 1 when it could not serve (a line on standard
// error says why; also in a build without the web panel).
int Serve(DeviceControl& control, std::int32_t cardId, int port);
