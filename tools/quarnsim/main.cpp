// quarnsim's entry.
#include <string>
#include <vector>

#include "quarnsim.h"

// argv[0], the program's own name, is left out.
int main(int argc, char** argv) { return RunQuarnsim(std::vector<std::string>(argv + 1, argv + argc)); }
