// The exit status of a run.
//
// A run that could not do its job, above all one that reported a device
// library failure, ends with exit status 1, so that a script that runs the
// program sees the failure; every other end, ESC included, with 0.
#pragma once

void RecordRunFailure();
int RunExitStatus();
