// quarnsim serve in a build without the web panel: one line that says what
// the build lacked and how to get it.
#include <cstdio>

#include "serve.h"

int Serve(DeviceControl&, std::int32_t, int) {
    std::fputs("quarnsim: serve is not in this build: " QUARN_WEB_PANEL_MISSING "\n", stderr);
    return 1;
}
