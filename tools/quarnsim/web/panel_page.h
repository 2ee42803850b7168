// The page and everything it needs (its script, its styles, the plotting
// library uPlot), made into one document when quarnsim is built: nothing is
// fetched when it runs.
#pragma once

#include <cstddef>

extern const char kPanelPage[];
extern const std::size_t kPanelPageSize;
