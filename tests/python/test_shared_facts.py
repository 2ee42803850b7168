"""The numbers and orders that the package shares with the C sources, each
held to the one place that states it: the description buffer's size to the
library's header, the rates a docstring gives to the card's numbers, the
counter modes to the card's enum and to the exports that set them."""

from __future__ import annotations

import re
from typing import Dict, List, Tuple

import quarnv2
from conftest import SOURCE_DIR
from quarnv2.constants import COUNTER_MODE_FUNCTIONS
from quarnv2.errors import DESCRIPTION_SIZE

HEADER = SOURCE_DIR / "shared" / "quarnv2dll.h"
CARD_NUMBERS = SOURCE_DIR / "simcard" / "model" / "card_numbers.h"
SIGNALS = SOURCE_DIR / "simcard" / "model" / "signals.h"
EXPORTS_CPP = SOURCE_DIR / "simcard" / "exports" / "exports.cpp"


def one(pattern: str, text: str, what: str) -> str:
    found = re.findall(pattern, text, flags=re.M)
    assert len(found) == 1, f"{what}: {len(found)} matches of {pattern!r}"
    return found[0]


def constant(name: str) -> float:
    return float(one(r"^constexpr double %s = ([\d.e+]+);" % name, CARD_NUMBERS.read_text(), name))


def model_counter_modes() -> List[str]:
    names = one(r"^enum class CounterMode \{([^}]*)\};", SIGNALS.read_text(), "CounterMode")
    return [name.strip() for name in names.split(",")]


def counter_mode_exports() -> Dict[str, str]:
    """Each counter-mode export of the card and the mode it sets."""
    return dict(re.findall(r"SetCounterMode\(LibraryFunction::(\w+), cardId, channel, CounterMode::(\w+),",
                           EXPORTS_CPP.read_text()))


def as_python_name(model_name: str) -> str:
    return re.sub(r"(?<=[a-z])(?=[A-Z])", "_", model_name).upper()


def test_the_description_buffer_is_the_headers() -> None:
    assert DESCRIPTION_SIZE == int(one(r"^#define QUARNV2_DESCRIPTION_SIZE (\d+)$", HEADER.read_text(), "size"))


def test_the_analog_rates_the_docstring_gives_are_the_cards() -> None:
    lowest, highest = constant("kLowestRatePerSecond"), constant("kHighestRatePerSecond")
    docstring = " ".join(quarnv2.Card.set_analog_rate.__doc__.split())
    assert f"{lowest:g} to {highest:g} on the simulated card" in docstring


def test_the_counter_modes_are_the_cards_in_its_order() -> None:
    modes = model_counter_modes()
    assert len(modes) > 1, modes
    assert [(mode.name, mode.value) for mode in quarnv2.CounterMode] == [
        (as_python_name(name), number) for number, name in enumerate(modes)]


def test_each_counter_mode_calls_the_export_that_sets_it_with_its_settings() -> None:
    exports = counter_mode_exports()
    assert sorted(exports.values()) == sorted(model_counter_modes()), "the exports were misread"
    settings: Dict[str, int] = {export.name: len(export.parameters) - 2 for export in quarnv2.EXPORTS}
    table: List[Tuple[str, str, int]] = [(mode.name, function, count)
                                        for mode, (function, count) in COUNTER_MODE_FUNCTIONS.items()]
    assert table == [(as_python_name(exports[function]), function, settings[function])
                     for _, function, _ in table]
    assert [name for name, _, _ in table] == [mode.name for mode in quarnv2.CounterMode]
