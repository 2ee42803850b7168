#pragma once

// Runs pazzino once: serial number, output values, finish prompt.
void RunPazzino();
