// spelrin's entry: prepares the console, runs the acquisition once, and tells
// through the exit status whether the run could do its job.
#include "console_io.h"
#include "run_outcome.h"
#include "spelrin.h"

int main() {
    StartConsole();
    RunSpelrin();
    return RunExitStatus();
}
