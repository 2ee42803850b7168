/*
 * Writes text and JSON answers and reads numbers from a request's fields, accepting a field only
 * if the whole of it is the number. ChangedCard combines these to find a card, and sends the 400
 * answer itself when it cannot.
 */
#include "panel_http.h"

#include <charconv>
#include <climits>
#include <cmath>

void Answer(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

void AnswerJson(httplib::Response& response, int status, const std::string& json) {
    response.status = status;
    response.set_content(json, "application/json");
}

bool WholeNumber(const httplib::Request& request, const char* name, int min, int max, int& value) {
    if (!request.has_param(name)) return false;
    const std::string text = request.get_param_value(name);
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" stops at the x and fails, as do "" and " 5". A number out of range fails too but has
    // already been stored in value, so callers must not use it after false.
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && value >= min && value <= max;
}

bool FiniteNumber(const httplib::Request& request, const char* name, double& value) {
    if (!request.has_param(name)) return false;
    const std::string text = request.get_param_value(name);
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which isfinite turns away.
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && std::isfinite(value);
}

bool ChangedCard(SharedControl& shared, const httplib::Request& request, httplib::Response& response,
                 std::int32_t& cardId) {
    int card = 0;
    const std::lock_guard<std::mutex> lock(shared.lock);
    // The number is turned back into text, so "007" looks up card "7".
    if (!WholeNumber(request, "card", 0, INT32_MAX, card) || !shared.control.FindCard(std::to_string(card), cardId)) {
        AnswerJson(response, kBadRequest, "{\"error\":\"name a card by its ID (card=0)\"}");
        return false;
    }
    return true;
}
