#pragma once

// Runs morvade once: set-up, acquisition, stop, finish prompt.
void RunMorvade();
