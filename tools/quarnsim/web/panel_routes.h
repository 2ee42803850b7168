// The page's server's addresses: every request passes the access checks
// first; then the page (/), its event stream (/events), its recordings
// (/api/record/start and /stop) and its actions (/api/<action>); anything
// else gets a 4xx answer that says why. Every answer carries the page's
// policy headers.
#pragma once

#include <httplib.h>

#include "access.h"
#include "panel_actions.h"
#include "panel_events.h"
#include "panel_recordings.h"

void RoutePanel(httplib::Server& server, const PanelAccess& access, PanelEvents& events, PanelActions& actions,
                PanelRecordings& recordings);
