// What the parts of the page's server share: the statuses they answer with,
// the fields of a request they read, and the card's control.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "device_control.h"

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kConflict = 409;  // a recording runs already, or none does
constexpr int kRefused = 422;   // well formed, but the card refused it
constexpr int kTooManyPages = 429;
constexpr int kNotEnded = 503;

// A line of text as the answer.
void Answer(httplib::Response& response, int status, const std::string& text);
void AnswerJson(httplib::Response& response, int status, const std::string& json);

// A whole number from min to max, nothing else.
bool WholeNumber(const httplib::Request& request, const char* name, int min, int max, int& value);
// A finite number, nothing else.
bool FiniteNumber(const httplib::Request& request, const char* name, double& value);

// The card's control as the server's threads share it: DeviceControl serves
// one thread at a time.
struct SharedControl {
    explicit SharedControl(DeviceControl& shared) : control(shared) {}
    DeviceControl& control;
    std::mutex lock;
};

// The card that a change names (card=<ID>); false after a 400 answer.
bool ChangedCard(SharedControl& shared, const httplib::Request& request, httplib::Response& response,
                 std::int32_t& cardId);
