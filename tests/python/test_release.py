"""The card's release on every way out of a with block: a measurement that the
block started and did not stop is stopped (once), the card ID is forgotten;
an exception, Ctrl-C included, goes on its way after the stop."""

from __future__ import annotations

import signal
import subprocess
import textwrap
from pathlib import Path

import pytest

from conftest import PRELUDE, PYTHON, child_environment, failed_call, holds_sanitizer_report

OPENED = ["GetFirstDevice() = 0"]
STARTED = ["ClearAllChannelLists(0) = 0", "AD_AddChannelToList(0, 0, 0, 0, 1) = 0", "AD_SetFrequency(0, 1000) = 0",
           "ConfigMeasure(0) = 0", "StartMeasure(0) = 0"]
START = "card.start_measurement(analog=[0], analog_rate=1000.0)"
SCRIPT = """
    card = None
    try:
        with quarnv2.Card() as card:
            %s
        outcome = ["left"]
    except BaseException as error:
        outcome = [type(error).__name__, str(error), list(getattr(error, "__notes__", []))]
    try:
        card.id
        outcome.append("not released")
    except RuntimeError as error:
        outcome.append(str(error))
    print(json.dumps(outcome))
"""
STOP_FAILS = "fail StopMeasure 1 77;describe 77 Simulierter Fehler beim Anhalten"


@pytest.mark.parametrize("body, settings, outcome, journal", [
    ("pass", "", ["left"], OPENED),
    (START, "", ["left"], OPENED + STARTED + ["StopMeasure(0) = 0"]),
    (START + "; card.stop()", "", ["left"], OPENED + STARTED + ["StopMeasure(0) = 0"]),
    (START + "; card.stop(); card.start()", "", ["left"],
     OPENED + STARTED + ["StopMeasure(0) = 0", "StartMeasure(0) = 0", "StopMeasure(0) = 0"]),
    (START + "; raise ValueError('mein Fehler')", "", ["ValueError", "mein Fehler", []],
     OPENED + STARTED + ["StopMeasure(0) = 0"]),
    (START + "; raise KeyboardInterrupt", "", ["KeyboardInterrupt", "", []],
     OPENED + STARTED + ["StopMeasure(0) = 0"]),
    (START + "; card.read_analog(5, 10)", "",
     ["DeviceError", "AD_ReadData: error 12: Der Kanal steht nicht in der Kanalliste.", []],
     OPENED + STARTED + failed_call("AD_ReadData(0, 5, &, &, &10, 0, 0)", 12,
                                    "Der Kanal steht nicht in der Kanalliste.") + ["StopMeasure(0) = 0"]),
    # A stop that fails on the way out: raised when nothing else is on its way...
    (START, STOP_FAILS, ["DeviceError", "StopMeasure: error 77: Simulierter Fehler beim Anhalten", []],
     OPENED + STARTED + failed_call("StopMeasure(0)", 77, "Simulierter Fehler beim Anhalten")),
    # ... and a note to the exception that is.
    (START + "; raise ValueError('mein Fehler')", STOP_FAILS,
     ["ValueError", "mein Fehler", ["and on the way out StopMeasure: error 77: Simulierter Fehler beim Anhalten"]],
     OPENED + STARTED + failed_call("StopMeasure(0)", 77, "Simulierter Fehler beim Anhalten")),
], ids=["nothing started", "measuring", "stopped", "started again", "an exception", "KeyboardInterrupt",
        "a failed call", "the stop fails", "the stop fails under an exception"])
def test_every_way_out_of_a_with_block_releases_the_card(run_python, body: str, settings: str, outcome: list,
                                                        journal: list) -> None:
    run = run_python(SCRIPT % body, "clock virtual;" + settings)
    assert run.result() == outcome + ["the card was released"]
    assert run.journal == journal


def test_ctrl_c_in_a_reading_loop_stops_the_measurement(tmp_path: Path) -> None:
    journal = tmp_path / "journal.txt"
    script = PRELUDE + textwrap.dedent("""
        with quarnv2.Card() as card:
            card.start_measurement(analog=[0], analog_rate=1000.0)
            card.analog_ready()
            print("reading", flush=True)
            while True:
                card.analog_ready()
        """)
    child = subprocess.Popen([PYTHON, "-c", script], env=child_environment("clock virtual", journal),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert child.stdout.readline() == b"reading\n"  # the reads have begun: now Ctrl-C
        child.send_signal(signal.SIGINT)
        _, error_bytes = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    errors = error_bytes.decode("utf-8", "replace")
    assert not holds_sanitizer_report(child.returncode, errors), errors
    assert child.returncode == -signal.SIGINT, errors  # Python ends by the signal after the way out
    assert errors.rstrip().endswith("KeyboardInterrupt"), errors
    calls = journal.read_text().splitlines()
    assert calls[: len(OPENED + STARTED)] == OPENED + STARTED
    queries = calls[len(OPENED + STARTED):-1]
    assert queries and all(call.startswith("AD_GetNumberOfValues(0, &) = 0 [") for call in queries), queries[-3:]
    assert calls[-1] == "StopMeasure(0) = 0"
