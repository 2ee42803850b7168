"""What the tests of the Python package share: the library of the build under
test, and Python processes of their own that use it against a scripted card.

The simulated card reads its settings once per process, so every scenario is
a process of its own, as every run of a program is: ``run_python`` starts
one with the settings given, hands back what it printed, the exit status and
the card's call journal (QUARNSIM_TRACE), and fails the test on a sanitizer's
report, whatever the process's exit status.
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import textwrap
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Dict, List, Optional

import pytest

LIBRARY = os.environ.get("QUARNV2_LIBRARY", "")
SOURCE_DIR = Path(os.environ.get("QUARN_SOURCE_DIR") or Path(__file__).resolve().parents[2])
PACKAGE_DIR = SOURCE_DIR / "python"
PYTHON = sys.executable

# The exit status that the sanitizer settings of these tests give a process
# they stop; nothing else here ends with it.
SANITIZER_EXIT_STATUS = 86
SANITIZER_SIGNS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "SUMMARY: UndefinedBehaviorSanitizer")

# What every child script starts with.
PRELUDE = "import json, sys\nimport numpy as np\nimport quarnv2\n"


def pytest_configure(config: Any) -> None:
    if not LIBRARY or not Path(LIBRARY).is_file():
        raise pytest.UsageError(
            f"QUARNV2_LIBRARY={LIBRARY!r}: it must name the build's libquarnv2dll.so (ctest sets it)")


def pytest_sessionfinish(session: Any, exitstatus: int) -> None:
    # A run whose every test was skipped tested nothing: ctest shows it as
    # skipped (SKIP_RETURN_CODE 77), not as passed.
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if exitstatus == 0 and reporter is not None:
        if not reporter.stats.get("passed") and reporter.stats.get("skipped"):
            session.exitstatus = 77


def holds_sanitizer_report(status: int, errors: str) -> bool:
    return status == SANITIZER_EXIT_STATUS or any(sign in errors for sign in SANITIZER_SIGNS)


@dataclass
class PythonRun:
    status: int
    output: str
    errors: str
    journal: List[str] = field(default_factory=list)

    def result(self) -> Any:
        """What the script printed last, as JSON."""
        lines = self.output.strip().splitlines()
        assert lines, f"the script printed nothing; status {self.status}, errors:\n{self.errors}"
        return json.loads(lines[-1])


def child_environment(settings: Optional[str], trace: Optional[Path],
                      extra: Optional[Dict[str, Optional[str]]] = None) -> Dict[str, str]:
    environment = dict(os.environ)
    for name in ("QUARNSIM", "QUARNSIM_SETTINGS", "QUARNSIM_TRACE"):
        environment.pop(name, None)
    environment["PYTHONPATH"] = str(PACKAGE_DIR)
    environment["QUARNV2_LIBRARY"] = LIBRARY
    # The card's German descriptions decoded the same on every machine.
    environment["LC_ALL"] = "C.UTF-8"
    if settings is not None:
        environment["QUARNSIM"] = settings
    if trace is not None:
        environment["QUARNSIM_TRACE"] = str(trace)
    for name, value in (extra or {}).items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return environment


class PythonRunner:
    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.runs = 0

    def __call__(self, script: str, settings: str, *, python: str = PYTHON,
                 environment: Optional[Dict[str, Optional[str]]] = None, status: Optional[int] = 0,
                 sanitizer_report_expected: bool = False, arguments: Optional[List[str]] = None) -> PythonRun:
        """Runs the script (after PRELUDE) in a Python process of its own
        against a card with these settings, never the user's shared card.
        ``status``: the exit status required (None: any)."""
        assert settings, "a run without settings would use the user's shared card"
        self.runs += 1
        trace = self.folder / f"journal-{self.runs}.txt"
        completed = subprocess.run(
            [python, "-c", PRELUDE + textwrap.dedent(script)] + (arguments or []),
            env=child_environment(settings, trace, environment), capture_output=True, timeout=300)
        run = PythonRun(completed.returncode, completed.stdout.decode("utf-8", "replace"),
                        completed.stderr.decode("utf-8", "replace"))
        if trace.exists():
            run.journal = trace.read_bytes().decode("utf-8", "replace").splitlines()
        if holds_sanitizer_report(run.status, run.errors) and not sanitizer_report_expected:
            pytest.fail(f"a sanitizer reported (status {run.status}):\n{run.errors}")
        if status is not None and run.status != status:
            pytest.fail(f"exit status {run.status}, not {status}\noutput:\n{run.output}\nerrors:\n{run.errors}")
        return run


@pytest.fixture
def run_python(tmp_path: Path) -> PythonRunner:
    return PythonRunner(tmp_path)


def quoted(text: str) -> str:
    """A text as the journal quotes it: in double quotes, with quote and
    backslash escaped, bytes outside printable ASCII (of its UTF-8) as \\xhh."""
    escaped = ""
    for byte in text.encode("utf-8"):
        if byte in b'"\\':
            escaped += "\\" + chr(byte)
        elif 0x20 <= byte < 0x7F:
            escaped += chr(byte)
        else:
            escaped += f"\\x{byte:02x}"
    return f'"{escaped}"'


def failed_call(call: str, error: int, description: str, card_id: int = 0) -> List[str]:
    """The journal of a failed call and the description the package asks for."""
    return [f"{call} = {error}", f"GetErrorDescription({card_id}, {error}, &) = 0 [{quoted(description)}]"]
