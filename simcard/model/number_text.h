// A number as the front panel and a signal's settings words write it: at
// most six significant digits, no trailing zeros, a point whatever the
// locale, and an exponent for the very small and the very large ("48.8",
// "0.003", "1e-05", "1.5e+06"): what printf's %g writes in the C locale.
#pragma once

#include <string>

std::string NumberText(double value);
