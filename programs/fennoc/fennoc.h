#pragma once

// Runs fennoc once: channel and mode dialogue, reset of the input modes,
// finish prompt.
void RunFennoc();
