// morvade's entry: prepares the console, runs the acquisition once, and tells
// through the exit status whether a device library call failed.
#include "console_io.h"
#include "morvade.h"
#include "run_outcome.h"

int main() {
    StartConsole();
    RunMorvade();
    return RunExitStatus();
}
