#pragma once

// Runs trambo once: set-up, acquisition, stop, finish prompt.
void RunTrambo();
