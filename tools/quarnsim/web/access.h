// Who may use the web panel: the user who started it, through the page it
// printed. A request must name the loopback address and the server's port in
// its Host header (a page of another site that a name was rebound to
// 127.0.0.1 names its own), and carry the token: in the query for the page
// and the event stream, in a header for every request that changes the card,
// which no page of another site can set.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>
#include <utility>

// The header that carries the token on requests that change the card.
constexpr char kTokenHeader[] = "X-Quarnsim-Token";

// 128 random bits from the system, as 32 hexadecimal digits; false (and an
// English reason) when the system gives none.
bool NewAccessToken(std::string& token, std::string& error);

// "127.0.0.1:<port>" or "localhost:<port>", as a browser sends it for the
// printed address or its equivalent.
bool HostIsLoopback(std::string_view host, int port);

// Compares the whole of both, so that the time taken tells nothing about
// where a guess went wrong.
bool TokenMatches(std::string_view given, std::string_view token);

// The checks that every request passes before any handler sees it; one
// that fails gets a 403 answer that says what it lacked.
class PanelAccess {
public:
    PanelAccess(std::string token, int port) : token_(std::move(token)), port_(port) {}
    httplib::Server::HandlerResponse Admit(const httplib::Request& request, httplib::Response& response) const;

private:
    std::string token_;
    int port_;
};
