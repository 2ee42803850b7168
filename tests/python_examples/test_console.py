"""The examples' console: the two number formats (a table, then thousands of
values printed by an example and its C program from the same card), the
decimal separator from the locale, and the keyboard and the terminal on a
pseudo-terminal: ESC typed ahead, a cursor key, Ctrl-C and SIGTERM, after
each of which the terminal is as it was found and the measurement stopped.
"""

import fcntl
import math
import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

import pytest

from example_runs import (EXAMPLES_DIR, PACKAGE_DIR, check_no_sanitizer_report, python_environment, run_c_program,
                         run_python_example, scripted_card)

sys.path[:0] = [str(EXAMPLES_DIR), str(PACKAGE_DIR)]
import console  # noqa: E402

FIXED_TWO_DECIMALS = [
    (1.2349, "1.23"), (-0.456, "-0.46"), (123.456, "123.50"), (1234.56, "1235.00"), (12345.6, "1.235E04"),
    (10000.0, "1E04"), (20000.0, "2E04"), (0.0, "0.00"), (1.5, "1.50"), (10.0, "10.00"),
    # Negative values that round to zero carry no sign.
    (-0.004, "0.00"), (-0.006, "-0.01"), (-0.0, "0.00"),
    # Halves go away from zero, as the value reads in decimal.
    (0.125, "0.13"), (-0.125, "-0.13"), (2.675, "2.68"), (0.005, "0.01"), (0.0049, "0.00"), (5.555, "5.56"),
    (123.45, "123.50"), (123.44, "123.40"),
    # Rounding that carries into another digit.
    (99.995, "100.00"), (999.95, "1000.00"), (9999.4, "9999.00"), (9999.5, "1E04"),
    # The exponent form: four significant digits at most, trailing zeros dropped.
    (-12345.6, "-1.235E04"), (10049.0, "1.005E04"), (123456789.0, "1.235E08"), (1e100, "1E100"),
    (999950000.0, "1E09"), (9999400000.0, "9.999E09"), (9999500000.0, "1E10"), (-1e10, "-1E10"),
    (-2.5e20, "-2.5E20"),
    (math.inf, "inf"), (-math.inf, "-inf"), (math.nan, "nan"),
]

GENERAL = [
    (0.0, "0"), (-0.0, "0"), (7.0, "7"), (-0.25, "-0.25"), (0.00012, "0.00012"), (0.000015, "1.5E-5"),
    (2.5e20, "2.5E20"), (2.5, "2.5"), (-2.5, "-2.5"), (100.0, "100"), (1234.5, "1234.5"),
    # The borders of the positional form.
    (0.0001, "0.0001"), (0.00005, "5E-5"), (1.25e-7, "1.25E-7"), (0.000099999, "9.9999E-5"),
    (9.99999999999999999e-5, "0.0001"), (999999999999999.0, "999999999999999"), (1e15, "1E15"),
    (-1e15, "-1E15"), (1.5e-300, "1.5E-300"),
    # Exponents of one, two and three digits on either side.
    (1e-9, "1E-9"), (1e-10, "1E-10"), (-2.5e-99, "-2.5E-99"), (1e-100, "1E-100"), (1e99, "1E99"),
    (1e100, "1E100"),
    # Fifteen significant digits, trailing zeros dropped.
    (0.1 + 0.2, "0.3"), (1.0 / 3.0, "0.333333333333333"), (2.0 / 3.0, "0.666666666666667"),
    (123456789012345678.0, "1.23456789012346E17"), (sys.float_info.max, "1.79769313486232E308"),
    (5e-324, "4.94065645841247E-324"),
    (math.inf, "inf"), (math.nan, "nan"),
]


@pytest.mark.parametrize("value, text", FIXED_TWO_DECIMALS)
def test_fixed_two_decimals(value, text):
    assert console.format_fixed_two_decimals(value, ".") == text
    assert console.format_fixed_two_decimals(value, ",") == text.replace(".", ",")


@pytest.mark.parametrize("value, text", GENERAL)
def test_general_format(value, text):
    assert console.format_general(value, ".") == text
    assert console.format_general(value, ",") == text.replace(".", ",")


def awkward_values(count, seed):
    """Values of every magnitude, halves and borders of both formats among
    them, the same for the same seed; each as the settings write it."""
    chance = random.Random(seed)
    borders = [0.0001, 0.00009999999999999999, 999999999999999.0, 1e15, 0.005, -0.005, 0.0049999, 9999.5,
               9999.4999, 99.995, 999.95, 10000.0, 12345.6, 2.675, -0.004, -0.006, 0.125]
    values = list(borders)
    while len(values) < count:
        magnitude = 10.0 ** chance.uniform(-12, 22)
        value = chance.choice([magnitude, round(magnitude, chance.randint(0, 4)), chance.randint(0, 99999) / 200])
        values.append(-value if chance.random() < 0.5 else value)
    return values[:count]


@pytest.mark.parametrize("program, locale", [("heltrum", "C"), ("heltrum", "de_DE.UTF-8"), ("bradask", "C")])
def test_thousands_of_values_print_as_in_the_c_program(program, locale):
    # heltrum prints 2500 readings in the 15-digit format, bradask the 500
    # first voltages of its blocks in the two-decimal one.
    values = awkward_values(2500 if program == "heltrum" else 500, seed=program + locale)
    if program == "heltrum":
        settings = "analog 0 sequence " + " ".join(map(repr, values)) + "\n"
        stdin = b"QV2-104233\n\n"
    else:
        settings = "ready AD 2000\n" + "".join(
            f"analog {channel} sequence " + " ".join(map(repr, values[channel::4])) + "\n" for channel in range(4))
        stdin = b"\n"
    settings = scripted_card(settings)
    environment = {"LC_ALL": locale}
    c = run_c_program(program, settings, stdin=stdin, environment=environment)
    python = run_python_example(program, settings, stdin=stdin, environment=environment)
    assert c.status == 0 and c.output.count(b"\r  ") >= 125
    assert python.output == c.output
    assert python.trace == c.trace


@pytest.mark.parametrize("environment, separator", [
    ({"LC_ALL": "de_DE.UTF-8"}, ","),
    ({"LC_NUMERIC": "de_DE.UTF-8"}, ","),
    ({"LANG": "de_DE.UTF-8"}, ","),
    ({"LC_ALL": "C", "LC_NUMERIC": "de_DE.UTF-8"}, "."),
    ({"LC_ALL": "", "LC_NUMERIC": "", "LANG": "de_DE.UTF-8"}, ","),
    ({"LC_ALL": "xx_XX.UTF-8"}, "."),  # a locale this system does not have
    ({}, "."),
])
def test_the_decimal_separator_comes_from_the_locale(environment, separator):
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": os.pathsep.join([str(EXAMPLES_DIR), str(PACKAGE_DIR)]),
           "PYTHONDONTWRITEBYTECODE": "1", **environment}
    shown = subprocess.run([sys.executable, "-c", "import console; print(console.decimal_separator())"],
                           env=env, capture_output=True, check=True).stdout
    assert shown == separator.encode() + b"\n"


# ---- on a terminal ----

GIVE_UP_SECONDS = 60


class TerminalRun:
    """An example on a pseudo-terminal of its own (its controlling terminal),
    against a scripted card that never has a block ready, so that only keys
    and signals end it."""

    def __init__(self, example, typed_ahead=b"", settings="ready AD 0\nready CT 0\n"):
        self.folder = tempfile.TemporaryDirectory(prefix="quarnpty.")
        folder = Path(self.folder.name)
        (folder / "settings.txt").write_text(scripted_card(settings))
        self.trace_path = folder / "trace.txt"
        self.master, self.slave = os.openpty()
        # Output as the program writes it, without the terminal's CR before LF.
        settings = termios.tcgetattr(self.slave)
        settings[1] &= ~termios.OPOST
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        self.found = termios.tcgetattr(self.slave)
        if typed_ahead:
            os.write(self.master, typed_ahead)
        env = python_environment("C.UTF-8", QUARNSIM_SETTINGS=str(folder / "settings.txt"),
                                 QUARNSIM_TRACE=str(self.trace_path))
        self.process = subprocess.Popen(
            [sys.executable, str(EXAMPLES_DIR / f"{example}.py")], stdin=self.slave, stdout=self.slave,
            stderr=subprocess.PIPE, env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.output = b""

    def wait_for(self, text):
        """Reads the terminal's output until it shows the text."""
        deadline = time.monotonic() + GIVE_UP_SECONDS
        while text not in self.output:
            ended = self.process.poll() is not None  # before the read: what it wrote is there then
            if select.select([self.master], [], [], 0.1)[0]:
                self.output += os.read(self.master, 65536)
            elif ended or time.monotonic() > deadline:
                self.process.kill()
                pytest.fail(f"{text!r} never came; the terminal shows {self.output!r}, "
                            f"and standard error {self.process.communicate()[1].decode(errors='replace')!r}")

    def type(self, keys):
        os.write(self.master, keys)

    def end(self):
        status = self.process.wait(timeout=GIVE_UP_SECONDS)
        errors = self.process.stderr.read().decode()
        check_no_sanitizer_report(self.process.args[-1], status, errors)
        settings = termios.tcgetattr(self.slave)
        trace = self.trace_path.read_text(encoding="latin-1").splitlines()
        for fd in (self.master, self.slave):
            os.close(fd)
        self.process.stderr.close()
        self.folder.cleanup()
        return status, errors, settings, trace


def passes(trace):
    return sum(line.startswith("AD_GetNumberOfValues(") for line in trace)


@pytest.mark.parametrize("typed, passes_before_esc", [
    (b"\x1b\r", 0),  # ESC, then Enter for the finish prompt, typed before the start
    (b"x\x1b[A\x1bOP\x1b\r", 3),  # a letter, a cursor key and a function key change nothing
])
def test_esc_typed_ahead_ends_the_acquisition_and_the_terminal_comes_back(typed, passes_before_esc):
    run = TerminalRun("trambo", typed_ahead=typed)
    run.wait_for(b"Fertig.")
    status, errors, settings, trace = run.end()
    assert (status, errors) == (0, "")
    assert b"Sie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n" in run.output
    assert passes(trace) == passes_before_esc
    assert trace[-1] == "StopMeasure(0) = 0"
    assert settings == run.found


@pytest.mark.parametrize("end, by_signal", [
    (lambda run: run.type(b"\x03"), signal.SIGINT),  # Ctrl-C
    (lambda run: run.process.send_signal(signal.SIGTERM), signal.SIGTERM),
    (lambda run: run.process.send_signal(signal.SIGHUP), signal.SIGHUP),
])
def test_a_signal_stops_the_measurement_gives_the_terminal_back_and_ends_the_program(end, by_signal):
    run = TerminalRun("trambo")
    run.wait_for(b"\r  0 CT:0 von 10000")  # the loop runs
    end(run)
    status, errors, settings, trace = run.end()
    assert status == -by_signal, errors
    assert passes(trace) >= 1
    assert trace[-1] == "StopMeasure(0) = 0", "the with block stopped the measurement"
    assert settings == run.found


def test_the_terminal_comes_back_also_after_a_failed_call():
    run = TerminalRun("gorvish", settings="pin 6 fixed\n")
    run.wait_for(b" (<Ecs> zum beenden).\r\n")
    run.type(b"6")
    run.wait_for(b"Fehlernummer:  16\r\n")
    run.type(b"\r")
    status, errors, settings, trace = run.end()
    assert (status, errors) == (1, "")
    assert trace[-2:] == ["TTL_WriteBit(0, 6, 1) = 16",
                          "GetErrorDescription(0, 16, &) = 0 [\"Die Richtung dieses Pins kann nicht umgeschaltet werden.\"]"]
    assert settings == run.found
