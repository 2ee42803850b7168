#pragma once

// Runs spelrin once: extension check, set-up, acquisition, stop, finish prompt.
void RunSpelrin();
