/*
 * Keeps a one-way failure flag: once set, the exit status stays 1.
 */
#include "run_outcome.h"

namespace {
bool runFailed = false;
}  // namespace

void RecordRunFailure() { runFailed = true; }

int RunExitStatus() { return runFailed ? 1 : 0; }
