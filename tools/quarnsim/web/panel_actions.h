// The page's controls (/api/<action>): each action of the table of panel
// commands that is the page's, through DeviceControl as the command line's.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>

#include "panel_http.h"

class PanelActions {
public:
    explicit PanelActions(SharedControl& shared) : shared_(shared) {}

    // Takes the action that the address names: 200 with what was done, 400
    // for a request that does not say what to do, 422 when the card refused.
    void Act(const httplib::Request& request, httplib::Response& response);

private:
    bool Act(const std::string& action, const httplib::Request& request, std::int32_t cardId, std::string& message,
             std::string& error, bool& malformed);

    SharedControl& shared_;
};
