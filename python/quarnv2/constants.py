"""The numbers and modes that a program passes to the library or reads from
it, by name."""

from __future__ import annotations

import enum
from typing import Tuple

# Bit 0 of GetSoftwareExtension's flags: the card computes spectra.
SPECTRUM_EXTENSION = 0x1

# ConfigCard's first setting: how a measurement starts.
START_AT_ONCE = 0
START_AT_TRIGGER = 1  # at the external trigger event

# The settings the suite's programs pass, which the simulated card ignores
# (where it reads one, the docstring of Card's method says so).
ANALOG_INPUT_SETTINGS = (0, 0, 1)
COUNTER_SETTINGS = (1,)
TTL_LINE_SETTINGS = (1, 0)
SpectrumEntrySettings = Tuple[int, int, int, float, int, int, int]
SPECTRUM_ENTRY_SETTINGS: SpectrumEntrySettings = (0, 0, 0, 1.0, 0, 0, 0)


class CounterMode(enum.IntEnum):
    """What a counter measures; each mode is a library function of its own.
    In the order of the simulated card's modes, which a test holds to."""

    FREQUENCY = 0  # CT_FrequencyCounter: the input's frequency in Hz
    PERIOD = 1  # CT_PeriodCounter: its period in microseconds
    PULSE_WIDTH = 2  # CT_PulswidthCounter: its pulse width in microseconds
    INCREMENTAL = 3  # CT_IncrementalCounter: the count of pulses (six settings)
    IMPULSE = 4  # CT_ImpulseCounter: the count of pulses


# Each mode's function and the number of its settings after the channel.
COUNTER_MODE_FUNCTIONS = {
    CounterMode.FREQUENCY: ("CT_FrequencyCounter", 3),
    CounterMode.PERIOD: ("CT_PeriodCounter", 3),
    CounterMode.PULSE_WIDTH: ("CT_PulswidthCounter", 3),
    CounterMode.INCREMENTAL: ("CT_IncrementalCounter", 6),
    CounterMode.IMPULSE: ("CT_ImpulseCounter", 3),
}


class InputMode(enum.IntEnum):
    """The input modes of ``AD_SetIEPE``: coupling, reference, IEPE supply."""

    DC_SINGLE_ENDED = 0
    DC_DIFFERENTIAL = 1
    AC_SINGLE_ENDED = 2  # AC coupling takes the DC part away
    DC_SINGLE_ENDED_IEPE = 3  # with the IEPE sensor supply on
