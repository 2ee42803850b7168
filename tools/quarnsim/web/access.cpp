/*
 * Makes the panel's token and decides whether a request may go on to the handlers. Admit looks at
 * the Host first and then at the token, which it takes from the query or from a header depending
 * on the method. A refusal writes its answer and returns Handled, which ends the request there;
 * Unhandled lets the server carry on.
 */
#include "access.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "panel_http.h"

bool NewAccessToken(std::string& token, std::string& error) {
    unsigned char bytes[16];
    std::size_t filled = 0;
    // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop goes on
    // from what is already filled.
    while (filled < sizeof bytes) {
        const ssize_t count = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            error = std::string("no random numbers from the system: ") + std::strerror(errno);
            return false;
        }
        filled += static_cast<std::size_t>(count);
    }
    static const char kDigits[] = "0123456789abcdef";
    token.clear();
    for (const unsigned char byte : bytes) {
        // High half first: the byte 0x3f becomes "3f", and 16 bytes become 32 digits.
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return true;
}

// The port must be there and match: for port 8080 "localhost:8080" passes, "localhost" alone does
// not.
bool HostIsLoopback(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool TokenMatches(std::string_view given, std::string_view token) {
    // An empty token matches nothing, not even an empty guess.
    if (given.size() != token.size() || token.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t at = 0; at < token.size(); ++at) {
        difference |= static_cast<unsigned char>(given[at] ^ token[at]);
    }
    return difference == 0;
}

httplib::Server::HandlerResponse PanelAccess::Admit(const httplib::Request& request,
                                                    httplib::Response& response) const {
    using Handled = httplib::Server::HandlerResponse;
    if (!HostIsLoopback(request.get_header_value("Host"), port_)) {
        Answer(response, kForbidden, "the Host must be 127.0.0.1:" + std::to_string(port_));
        return Handled::Handled;
    }
    // Reading the page and its stream takes the token in the address; a
    // change of the card takes it only in a header, which a form or page of
    // another site cannot send.
    const bool reads = request.method == "GET" || request.method == "HEAD";
    // A missing parameter or header comes back as an empty string, which TokenMatches refuses. Any
    // method but GET and HEAD counts as a change.
    const std::string given = reads ? request.get_param_value("token") : request.get_header_value(kTokenHeader);
    if (!TokenMatches(given, token_)) {
        Answer(response, kForbidden,
               reads ? "open the address that quarnsim serve printed, with its token"
                     : std::string("a change needs the token in the ") + kTokenHeader + " header");
        return Handled::Handled;
    }
    return Handled::Unhandled;
}
