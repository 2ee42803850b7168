// trambo's entry: prepares the console, runs the acquisition once, and tells
// through the exit status whether a device library call failed.
#include "console_io.h"
#include "run_outcome.h"
#include "trambo.h"

int main() {
    StartConsole();
    RunTrambo();
    return RunExitStatus();
}
