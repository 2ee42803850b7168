// fennoc's entry: prepares the console, runs the program once, and tells
// through the exit status whether a device library call failed.
#include "console_io.h"
#include "fennoc.h"
#include "run_outcome.h"

int main() {
    StartConsole();
    RunFennoc();
    return RunExitStatus();
}
