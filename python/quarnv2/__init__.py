"""quarnv2: the device library quarnv2dll from Python.

    import numpy as np
    import quarnv2

    raw, volts = np.empty(100, np.int32), np.empty(100)
    with quarnv2.Card() as card:                     # the first card
        card.start_measurement(analog=[0], analog_rate=1000.0)
        while card.analog_ready() < 100:
            pass
        block = card.read_analog(0, raw=raw, volts=volts)  # 100 values, in place
    # here the measurement is stopped, whatever ended the block

Every failed call raises DeviceError (the function's name, the error number
and the card's description of it). The library is found through
QUARNV2_LIBRARY, the installed kit or the system's search (quarnv2.loader).
"""

from .card import AnalogBlock, Card, MeasurementSetup
from .constants import (
    ANALOG_INPUT_SETTINGS,
    COUNTER_SETTINGS,
    SPECTRUM_ENTRY_SETTINGS,
    SPECTRUM_EXTENSION,
    START_AT_ONCE,
    START_AT_TRIGGER,
    TTL_LINE_SETTINGS,
    CounterMode,
    InputMode,
)
from .errors import DeviceError, describe
from .loader import ENVIRONMENT_VARIABLE, LibraryNotFoundError, bind, load_library, loader_for
from .signatures import EXPORTS, Export

# Shown as quarnv2.<name> in tracebacks, where users catch them.
DeviceError.__module__ = "quarnv2"
LibraryNotFoundError.__module__ = "quarnv2"

__version__ = "1.0.0"

__all__ = [
    "ANALOG_INPUT_SETTINGS",
    "COUNTER_SETTINGS",
    "SPECTRUM_ENTRY_SETTINGS",
    "SPECTRUM_EXTENSION",
    "START_AT_ONCE",
    "START_AT_TRIGGER",
    "TTL_LINE_SETTINGS",
    "AnalogBlock",
    "Card",
    "CounterMode",
    "DeviceError",
    "ENVIRONMENT_VARIABLE",
    "EXPORTS",
    "Export",
    "InputMode",
    "LibraryNotFoundError",
    "MeasurementSetup",
    "bind",
    "describe",
    "load_library",
    "loader_for",
]
