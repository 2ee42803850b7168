// quenzil's entry: prepares the console, runs the acquisition once, and tells
// through the exit status whether a device library call failed.
#include "console_io.h"
#include "quenzil.h"
#include "run_outcome.h"

int main() {
    StartConsole();
    RunQuenzil();
    return RunExitStatus();
}
