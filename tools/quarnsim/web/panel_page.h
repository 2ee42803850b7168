// The page and everything it needs (its script, its styles, the plotting
// library uPlot), made into one document when quarnsim is built: nothing is
// fetched when it runs.
#pragma once

#include <cstddef>

extern const char kPanelPage[];
extern const std::size_t kPanelPageSize;
// Its inline scripts and styles, each by its hash as a Content-Security-Policy
// names it: "'sha256-...' 'sha256-...'".
extern const char kPanelPageScripts[];
extern const char kPanelPageStyles[];
