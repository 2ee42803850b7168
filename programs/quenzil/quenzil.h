#pragma once

// Runs quenzil once: set-up, acquisition, stop, finish prompt.
void RunQuenzil();
