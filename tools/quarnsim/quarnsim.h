// quarnsim, the front panel of the shared simulated card: shows what the
// card is doing and drives it as a person at a test panel would.
#pragma once

#include <string>
#include <vector>

// The arguments after the command's name; the exit status: 0 done, 1 the
// action failed, 2 a usage error (one line on standard error).
int RunQuarnsim(const std::vector<std::string>& arguments);
