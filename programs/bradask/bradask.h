#pragma once

// Runs bradask once: set-up, wait for the trigger event, acquisition, stop,
// finish prompt.
void RunBradask();
