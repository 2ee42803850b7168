// bradask's entry: prepares the console, runs the acquisition once, and tells
// through the exit status whether a device library call failed.
#include "bradask.h"
#include "console_io.h"
#include "run_outcome.h"

int main() {
    StartConsole();
    RunBradask();
    return RunExitStatus();
}
