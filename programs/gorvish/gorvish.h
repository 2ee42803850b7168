#pragma once

// Runs gorvish once: instructions, then the toggling loop until ESC.
void RunGorvish();
