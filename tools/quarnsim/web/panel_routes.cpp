#include "panel_routes.h"

#include <string>

#include "panel_http.h"
#include "panel_page.h"

namespace {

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

}  // namespace

void RoutePanel(httplib::Server& server, const PanelAccess& access, PanelEvents& events, PanelActions& actions,
                PanelRecordings& recordings) {
    using Request = httplib::Request;
    using Response = httplib::Response;
    server.set_default_headers(PolicyHeaders());
    server.set_pre_routing_handler(
        [&access](const Request& request, Response& response) { return access.Admit(request, response); });
    server.Get("/", [](const Request&, Response& response) {
        response.set_content(kPanelPage, kPanelPageSize, "text/html; charset=utf-8");
    });
    server.Get("/events", [&events](const Request& request, Response& response) { events.Stream(request, response); });
    server.Post("/api/record/start",
                [&recordings](const Request& request, Response& response) { recordings.Start(request, response); });
    server.Post("/api/record/stop",
                [&recordings](const Request& request, Response& response) { recordings.Stop(request, response); });
    server.Post(R"(/api/([a-z]+))",
                [&actions](const Request& request, Response& response) { actions.Act(request, response); });
    server.set_error_handler([](const Request&, Response& response) {
        if (response.body.empty()) Answer(response, response.status, StatusText(response.status));
    });
}
