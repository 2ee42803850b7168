#pragma once

// Runs heltrum once: serial number, card name, readings, finish prompt.
void RunHeltrum();
