// One HTTP exchange over a socket of its own, byte for byte as the test
// writes it: for requests that no ordinary client would send.
#pragma once

#include <string>

struct HttpAnswer {
    int status = 0;       // 0: no answer (the connection closed, or nothing within the bound)
    std::string headers;  // the header lines as sent
    std::string body;
};

// Sends the request to 127.0.0.1:port and reads the answer: its headers and
// the body their Content-Length gives.
HttpAnswer Exchange(int port, const std::string& request);

// A socket connected to 127.0.0.1:port (-1 when it cannot connect).
int ConnectToLoopback(int port);
