"""The plotting example: a second of input 0 read block by block straight
into one array, value for value what the card delivered (an index signal,
blocks of odd sizes), the card's spectrum, the saved PNG, and a failed read
reported with the measurement stopped.
"""

import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from example_runs import EXAMPLES_DIR, check_no_sanitizer_report, python_environment, scripted_card
SET_UP = [
    "GetFirstDevice() = 0",
    "GetSerialNumber(0) = \"QV2-104233\"",
    "ClearAllChannelLists(0) = 0",
    "AD_AddChannelToList(0, 0, 0, 0, 1) = 0",
    "AD_SetFrequency(0, 5000) = 0",
    "Realtime_AddFFTEntry(0, 0, 0, 0, 1, 0, 0, 0, &) = 0 [0]",
    "ConfigMeasure(0) = 0",
    "StartMeasure(0) = 0",
]


def run_python(arguments, settings, folder):
    (folder / "settings.txt").write_text(scripted_card(settings))
    (folder / "trace.txt").write_text("")
    env = python_environment(examples=True, HOME=str(folder), MPLCONFIGDIR=str(folder),
                             QUARNSIM_SETTINGS=str(folder / "settings.txt"), QUARNSIM_TRACE=str(folder / "trace.txt"))
    finished = subprocess.run([sys.executable] + arguments, capture_output=True, env=env, cwd=folder, timeout=120)
    check_no_sanitizer_report(arguments[0], finished.returncode, finished.stderr.decode(errors="replace"))
    trace = (folder / "trace.txt").read_text(encoding="latin-1").splitlines()
    return finished, trace


def delivered(trace):
    return sum(int(line.rsplit("[", 1)[1].rstrip("]")) for line in trace if line.startswith("AD_ReadData("))


@pytest.fixture
def folder():
    with tempfile.TemporaryDirectory(prefix="quarnplot.") as name:
        yield Path(name)


def test_the_example_saves_the_figure_of_a_second_of_values_and_their_spectrum(folder):
    finished, trace = run_python([str(EXAMPLES_DIR / "plot_input0.py"), "figure.png"], "analog 0 index\n", folder)
    assert finished.returncode == 0, finished.stderr.decode()
    assert finished.stdout.startswith(b"figure.png: 5000 values of input 0, 0 V to 4999 V; the spectrum's peak ")

    assert trace[:len(SET_UP)] == SET_UP
    reads = trace[len(SET_UP):-2]
    assert reads and all(line.startswith(("AD_GetNumberOfValues(0, &) = 0 [", "AD_ReadData(0, 0, &, &, &"))
                         for line in reads)
    assert delivered(trace) == 5000
    assert trace[-2:] == ["Realtime_FFT_ReadData(0, 0, &, &513) = 0 [513]", "StopMeasure(0) = 0"]

    png = (folder / "figure.png").read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", png[16:24]) == (900, 650)  # 9 x 6.5 inches at 100 dpi
    assert len(png) > 20000  # two plots drawn, not an empty canvas


# Small reads as values become ready; then a tenth of a second per call and
# reads that deliver less than asked, so that blocks meet at odd offsets.
@pytest.mark.parametrize("deliveries", ["", "clock virtual 100000\ndeliver AD 1 333 4096 2 0 999\n"])
def test_the_values_land_each_in_its_place(folder, deliveries):
    check = (
        "import numpy as np, quarnv2, plot_input0\n"
        "with quarnv2.Card() as card:\n"
        "    volts, spectrum = plot_input0.measure(card)\n"
        "assert volts.dtype == np.float64 and np.array_equal(volts, np.arange(5000)), volts\n"
        "assert len(spectrum) == 513\n"
        "print('ok')\n")
    finished, trace = run_python(["-c", check], "analog 0 index\n" + deliveries, folder)
    assert (finished.returncode, finished.stdout) == (0, b"ok\n"), finished.stderr.decode()
    assert delivered(trace) == 5000
    if deliveries:
        assert any(line.endswith(") = 0 [333]") for line in trace)
        assert any(line.endswith(") = 0 [0]") and line.startswith("AD_ReadData(") for line in trace)


def test_a_failed_read_is_reported_and_the_measurement_stopped(folder):
    finished, trace = run_python([str(EXAMPLES_DIR / "plot_input0.py"), "figure.png"],
                                 "describe 8 Pufferueberlauf\nfail AD_ReadData 2 8\n", folder)
    assert finished.returncode == 1
    assert finished.stderr == b"AD_ReadData: error 8: Pufferueberlauf\n"
    assert trace[-3].startswith("AD_ReadData(0, 0, &, &, &") and trace[-3].endswith(") = 8")
    assert trace[-2:] == ["GetErrorDescription(0, 8, &) = 0 [\"Pufferueberlauf\"]", "StopMeasure(0) = 0"]
    assert not (folder / "figure.png").exists()
