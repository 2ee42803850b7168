/*
 * Sends a request's bytes unchanged over a fresh loopback connection and collects the reply until
 * it is complete, the peer closes or the time is up. Exchange gets its socket from
 * ConnectToLoopback, sends first and reads afterwards. A Content-Length decides where reading
 * stops; without one, the close or the bound does. A reply without a proper status line leaves the
 * answer at its defaults, with status 0.
 */
#include "http_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>

namespace {

constexpr int kBoundMilliseconds = 20000;

}  // namespace

int ConnectToLoopback(int port) {
    const int socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socketFd);
        return -1;
    }
    return socketFd;
}

HttpAnswer Exchange(int port, const std::string& request) {
    HttpAnswer answer;
    const int socketFd = ConnectToLoopback(port);
    if (socketFd < 0) return answer;
    for (std::size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // end the test program.
        const ssize_t count = send(socketFd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) break;  // the server may answer before it has read everything
        sent += static_cast<std::size_t>(count);
    }
    std::string received;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMilliseconds);
    std::size_t headersEnd = std::string::npos;
    std::size_t wanted = std::string::npos;
    while (std::chrono::steady_clock::now() < giveUp) {
        // Done once, when the blank line first shows. With headers of 100 bytes and a length of
        // 20, reading stops at 100 + 4 + 20 = 124.
        if (headersEnd == std::string::npos && (headersEnd = received.find("\r\n\r\n")) != std::string::npos) {
            std::smatch length;
            const std::string headers = received.substr(0, headersEnd);
            wanted = std::regex_search(headers, length, std::regex("\r\nContent-Length: ([0-9]+)", std::regex::icase))
                         ? headersEnd + 4 + std::stoul(length[1])
                         : std::string::npos;
        }
        if (wanted != std::string::npos && received.size() >= wanted) break;
        struct pollfd readable = {socketFd, POLLIN, 0};
        // Short waits let the loop look at its bound again while the server is silent.
        if (poll(&readable, 1, 100) <= 0) continue;
        char chunk[8192];
        const ssize_t count = recv(socketFd, chunk, sizeof chunk, 0);
        if (count <= 0) break;
        received.append(chunk, static_cast<std::size_t>(count));
    }
    close(socketFd);
    std::smatch statusLine;
    if (!std::regex_search(received, statusLine, std::regex("^HTTP/1\\.[01] ([0-9]{3}) "))) return answer;
    answer.status = std::stoi(statusLine[1]);
    headersEnd = received.find("\r\n\r\n");
    answer.headers = received.substr(0, headersEnd);
    if (headersEnd != std::string::npos) answer.body = received.substr(headersEnd + 4);
    return answer;
}
