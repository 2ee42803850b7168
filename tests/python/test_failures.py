"""Every kind of call, made to fail by the scripted card: the one exception
with the function's name, the error number and the card's description, the
calls the card saw (the description asked for at once, the measurement
stopped on the way out of the ``with`` block when one runs), and the card
released afterwards."""

from __future__ import annotations

from typing import List, Optional

import pytest

import quarnv2
from conftest import failed_call
from quarnv2.signatures import reports_card_error

OPENED = ["GetFirstDevice() = 0"]
# A measurement of every kind of channel, with every set-up call.
SET_UP = ("card.start_measurement(analog=[0], analog_rate=1000.0, counters=[0], counter_rate=1000.0, ttl=[0], "
          "card_settings=(0, 0, 0, 0), streaming=0, spectrum=quarnv2.SPECTRUM_ENTRY_SETTINGS)")
SET_UP_CALLS = [
    "ClearAllChannelLists(0)",
    "AD_AddChannelToList(0, 0, 0, 0, 1)",
    "CT_AddChannelToList(0, 0, 1)",
    "CT_FrequencyCounter(0, 0, 0, 0, 0)",
    "TTL_AddChannelToList(0, 0, 1, 0)",
    "AD_SetFrequency(0, 1000)",
    "CT_SetFrequency(0, 1000)",
    "ConfigCard(0, 0, 0, 0, 0)",
    "SetStreamingMode(0, 0)",
    "Realtime_AddFFTEntry(0, 0, 0, 0, 1, 0, 0, 0, &)",
    "ConfigMeasure(0)",
    "StartMeasure(0)",
]
SET_UP_JOURNAL = [call + " = 0" for call in SET_UP_CALLS[:9]] + [
    "Realtime_AddFFTEntry(0, 0, 0, 0, 1, 0, 0, 0, &) = 0 [0]", "ConfigMeasure(0) = 0", "StartMeasure(0) = 0"]
COUNTER_ADDED = ["CT_AddChannelToList(0, 0, 1) = 0"]


def set_up_failing_at(index: int) -> tuple:
    """A case whose set-up fails at its index-th call."""
    call = SET_UP_CALLS[index]
    return (call[: call.index("(")], SET_UP, OPENED + SET_UP_JOURNAL[:index], call, False)


# function, what the with block does, the calls before the failure, the failing call, whether a measurement runs
CASES = [
    ("GetSoftwareExtension", "card.software_extensions()", OPENED, "GetSoftwareExtension(0, &)", False),
    *[set_up_failing_at(index) for index in range(len(SET_UP_CALLS))],
    ("CT_PeriodCounter", "card.add_counter(0); card.set_counter_mode(0, quarnv2.CounterMode.PERIOD)",
     OPENED + COUNTER_ADDED, "CT_PeriodCounter(0, 0, 0, 0, 0)", False),
    ("CT_PulswidthCounter", "card.add_counter(0); card.set_counter_mode(0, quarnv2.CounterMode.PULSE_WIDTH)",
     OPENED + COUNTER_ADDED, "CT_PulswidthCounter(0, 0, 0, 0, 0)", False),
    ("CT_ImpulseCounter", "card.add_counter(0); card.set_counter_mode(0, quarnv2.CounterMode.IMPULSE)",
     OPENED + COUNTER_ADDED, "CT_ImpulseCounter(0, 0, 0, 0, 0)", False),
    ("CT_IncrementalCounter",
     "card.add_counter(0); card.set_counter_mode(0, quarnv2.CounterMode.INCREMENTAL, (1, 2, 3, 4, 5, 6))",
     OPENED + COUNTER_ADDED, "CT_IncrementalCounter(0, 0, 1, 2, 3, 4, 5, 6)", False),
    ("AD_GetNumberOfValues", SET_UP + "; card.analog_ready()", OPENED + SET_UP_JOURNAL,
     "AD_GetNumberOfValues(0, &)", True),
    ("CT_GetNumberOfValues", SET_UP + "; card.counter_ready()", OPENED + SET_UP_JOURNAL,
     "CT_GetNumberOfValues(0, &)", True),
    ("AD_ReadData", SET_UP + "; card.read_analog(0, 1, setting1=3, setting2=4)", OPENED + SET_UP_JOURNAL,
     "AD_ReadData(0, 0, &, &, &1, 3, 4)", True),
    ("CT_ReadData", SET_UP + "; card.read_counter(0, 1)", OPENED + SET_UP_JOURNAL,
     "CT_ReadData(0, 0, &, &1, 0, 0)", True),
    ("TTL_ReadData", SET_UP + "; card.read_ttl(1)", OPENED + SET_UP_JOURNAL, "TTL_ReadData(0, &, &1, 0, 0)", True),
    ("Realtime_FFT_ReadData", SET_UP + "; card.read_spectrum(0)", OPENED + SET_UP_JOURNAL,
     "Realtime_FFT_ReadData(0, 0, &, &4096)", True),
    # A failed stop is not made again on the way out.
    ("StopMeasure", SET_UP + "; card.stop()", OPENED + SET_UP_JOURNAL, "StopMeasure(0)", False),
    ("AD_ReadSingleVoltage", "card.read_voltage(0)", OPENED, "AD_ReadSingleVoltage(0, 0, 0, 0, 1, &)", False),
    ("DA_WriteChannelVoltage", "card.write_voltage(0, 2.5)", OPENED, "DA_WriteChannelVoltage(0, 0, 2.5)", False),
    ("TTL_ReadBit", "card.read_pin(3)", OPENED, "TTL_ReadBit(0, 3, &)", False),
    ("TTL_WriteBit", "card.write_pin(3, 1)", OPENED, "TTL_WriteBit(0, 3, 1)", False),
    ("AD_SetIEPE", "card.set_input_mode(2, quarnv2.InputMode.AC_SINGLE_ENDED)", OPENED, "AD_SetIEPE(0, 2, 2, 1)",
     False),
    ("AD_ResetIEPE", "card.reset_input_modes()", OPENED, "AD_ResetIEPE(0)", False),
]



def test_the_cases_make_every_call_that_reports_a_cards_error_fail() -> None:
    # A function added to the table without a case here is not seen to raise.
    assert sorted(case[0] for case in CASES) == sorted(
        export.name for export in quarnv2.EXPORTS if reports_card_error(export))


SCRIPT = """
    card = None
    outcome = {"raised": False}
    try:
        with %s as card:
            %s
    except quarnv2.DeviceError as error:
        outcome = {"raised": True, "function": error.function, "error": error.error,
                   "description": error.description, "message": str(error)}
    if card is not None:
        try:
            card.id
            outcome["released"] = False
        except RuntimeError:
            outcome["released"] = True
    print(json.dumps(outcome))
"""
UNKNOWN_SERIAL = "Keine Karte mit dieser Seriennummer gefunden."
DESCRIPTION = "Simulierter Fehler: die Karte antwortet nicht (Zeitüberschreitung)"


def expected_outcome(function: str, error: int, released: Optional[bool] = True) -> dict:
    outcome = {"raised": True, "function": function, "error": error, "description": DESCRIPTION,
               "message": f"{function}: error {error}: {DESCRIPTION}"}
    if released is not None:
        outcome["released"] = released
    return outcome


# A positive and a negative error number in turn.
@pytest.mark.parametrize("function, body, before, call, measuring, error",
                         [case + (77 if index % 2 == 0 else -3,) for index, case in enumerate(CASES)],
                         ids=[case[0] for case in CASES])
def test_a_failed_call_raises_with_the_cards_description(run_python, function: str, body: str, before: List[str],
                                                         call: str, measuring: bool, error: int) -> None:
    run = run_python(SCRIPT % ("quarnv2.Card()", body),
                     f"clock virtual;fail {function} 1 {error};describe {error} {DESCRIPTION}")
    assert run.result() == expected_outcome(function, error)
    stopped = ["StopMeasure(0) = 0"] if measuring else []
    assert run.journal == before + failed_call(call, error, DESCRIPTION) + stopped


@pytest.mark.parametrize("function, opening, card_id, journal_call", [
    # No card: the ID is the error number, and names the card to describe it.
    ("GetFirstDevice", "quarnv2.Card()", -77, "GetFirstDevice()"),
    # Described for the ID as the failed call left it.
    ("GetCardIDBySerial", 'quarnv2.Card("QV2-104233")', 0, 'GetCardIDBySerial("QV2-104233", &)'),
])
def test_a_card_that_does_not_open_raises_with_the_cards_description(run_python, function: str, opening: str,
                                                                     card_id: int, journal_call: str) -> None:
    run = run_python(SCRIPT % (opening, "pass"), f"clock virtual;fail {function} 1 -77;describe -77 {DESCRIPTION}")
    assert run.result() == expected_outcome(function, -77, released=None)
    assert run.journal == failed_call(journal_call, -77, DESCRIPTION, card_id)


def test_an_unknown_serial_number_raises_the_cards_own_error(run_python) -> None:
    run = run_python(SCRIPT % ('quarnv2.Card("QV2-999999")', "pass"), "clock virtual")
    assert run.result() == {"raised": True, "function": "GetCardIDBySerial", "error": 13,
                            "description": UNKNOWN_SERIAL, "message": f"GetCardIDBySerial: error 13: {UNKNOWN_SERIAL}"}
    assert run.journal == failed_call('GetCardIDBySerial("QV2-999999", &)', 13, UNKNOWN_SERIAL)


def test_a_serial_number_that_is_no_text_is_refused_before_any_call(run_python) -> None:
    # bytes(5) would make it five NULs, which the card takes as no serial number at all.
    run = run_python("""
        try:
            quarnv2.Card(5)
        except TypeError as error:
            print(json.dumps(str(error)))
        """, "clock virtual")
    assert run.result() == "a serial number is a str or bytes, not int"
    assert "GetCardIDBySerial" not in run.journal


@pytest.mark.parametrize("descriptions", ["none", "unterminated"])
def test_a_description_without_its_nul_within_179_bytes_is_empty(run_python, descriptions: str) -> None:
    run = run_python(SCRIPT % ("quarnv2.Card()", "card.read_pin(3)"),
                     f"clock virtual;fail TTL_ReadBit 1 77;descriptions {descriptions}")
    assert run.result() == {"raised": True, "function": "TTL_ReadBit", "error": 77, "description": "",
                            "message": "TTL_ReadBit: error 77: ", "released": True}


def test_a_description_of_178_characters_is_whole(run_python) -> None:
    longest = "A" + "x" * 176 + "!"
    run = run_python(SCRIPT % ("quarnv2.Card()", "card.read_pin(3)"),
                     f"clock virtual;fail TTL_ReadBit 1 77;describe 77 {longest}")
    assert run.result()["description"] == longest


def test_the_text_calls_give_empty_texts_for_null_pointers(run_python) -> None:
    run = run_python("""
        card = quarnv2.Card()
        print(json.dumps([card.serial_number(), card.card_name(), card.serial_number(), card.card_name()]))
        """, "clock virtual;card 0 QV2-7 Mein Labor;fail GetSerialNumber 1 0;fail GetCardName 1 0")
    assert run.result() == ["", "", "QV2-7", "Mein Labor"]
    assert run.journal == ["GetFirstDevice() = 0", "GetSerialNumber(0) = null", "GetCardName(0) = null",
                           'GetSerialNumber(0) = "QV2-7"', 'GetCardName(0) = "Mein Labor"']
