"""Runs a Python example and its C program against the same scripted card,
with the same keys and the same standard input, and collects what each
wrote, the card's call trace and the exit status.

The C program is its scripted twin (build/tests/scripted/<name>, keys from
QUARNTEST_KEYS, pauses and screen clearing in the trace), started by its
path behind the build's emulator where it needs one; the Python example runs
under scripted_example.py, which gives its console the same keys and traces
its pauses and screen clearing in the same words.

Settings from the environment (ctest sets them; the defaults suit a build in
build/):
  QUARN_BUILD_DIR            the build (default: build/ of the sources)
  QUARNTEST_SCRIPTED_DIR     the scripted twins (default: <build>/tests/scripted)
  QUARN_PROGRAM_EMULATOR     what starts the build's programs (qemu-i386 ...)
  QUARNV2_LIBRARY            the library the examples load (<build>/lib/libquarnv2dll.so)
  QUARN_SANITIZER_RUNTIME    a sanitized library's runtime, preloaded into Python
  QUARN_PROGRAMS             the build's programs, comma-separated (default: the
                             list QUARN_PROGRAM_NAMES of programs/CMakeLists.txt)
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional

SOURCE_DIR = Path(__file__).resolve().parents[2]
EXAMPLES_DIR = SOURCE_DIR / "examples" / "python"
PACKAGE_DIR = SOURCE_DIR / "python"
RUNNER = Path(__file__).resolve().parent / "scripted_example.py"
BUILD_DIR = Path(os.environ.get("QUARN_BUILD_DIR") or SOURCE_DIR / "build")
SCRIPTED_DIR = Path(os.environ.get("QUARNTEST_SCRIPTED_DIR") or BUILD_DIR / "tests" / "scripted")
LIBRARY = Path(os.environ.get("QUARNV2_LIBRARY") or BUILD_DIR / "lib" / "libquarnv2dll.so")
EMULATOR = shlex.split(os.environ.get("QUARN_PROGRAM_EMULATOR", ""))
SANITIZER_RUNTIME = os.environ.get("QUARN_SANITIZER_RUNTIME", "")

# A run that takes longer than this hangs: a scripted run takes a second at most.
GIVE_UP_SECONDS = 120

# The exit status a sanitizer gives a program it stopped, as the C tests set it.
SANITIZER_EXIT_STATUS = 86
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: ",
                   "SUMMARY: UndefinedBehaviorSanitizer")


def build_programs() -> List[str]:
    """The programs of the build, as ctest hands them over, or else as the
    one list of programs names them."""
    if os.environ.get("QUARN_PROGRAMS"):
        return os.environ["QUARN_PROGRAMS"].split(",")
    listed = re.findall(r"^set\(QUARN_PROGRAM_NAMES ([\w ]+)\)$",
                        (SOURCE_DIR / "programs" / "CMakeLists.txt").read_text(), flags=re.M)
    assert len(listed) == 1, "programs/CMakeLists.txt: the list of programs was not found"
    return listed[0].split()


def scripted_card(settings: str) -> str:
    """A card of the run's own with a virtual clock, so that a run takes
    milliseconds and is the same every time, and no noise."""
    return "clock virtual 1000\nnoise 0\n" + settings


@dataclass
class Run:
    output: bytes  # standard output, byte for byte
    errors: str
    trace: List[str]  # the call trace, a line per call or console event
    status: int  # the exit status; negative: the signal that ended it


class SanitizerReport(AssertionError):
    pass


def sanitizer_environment(python: bool) -> Dict[str, str]:
    environment = {}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        callers = os.environ.get(name, "")
        environment[name] = (callers + ":" if callers else "") + \
            f"log_path=stderr:abort_on_error=0:halt_on_error=1:exitcode={SANITIZER_EXIT_STATUS}"
    if python and SANITIZER_RUNTIME:
        # The interpreter keeps its own memory to the end; the library's leaks
        # would drown in it.
        environment["LD_PRELOAD"] = SANITIZER_RUNTIME
        environment["ASAN_OPTIONS"] += ":detect_leaks=0"
    return environment


def python_environment(locale: str = "C", *, examples: bool = False, **settings: str) -> Dict[str, str]:
    """A clean environment for Python against this build's library: the
    locale given (never the caller's), the package (and with examples the
    examples' console module) on its path, the sanitizers' settings, and
    the settings given (QUARNSIM_SETTINGS and the like)."""
    paths = [str(PACKAGE_DIR)] + ([str(EXAMPLES_DIR)] if examples else [])
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": locale, "PYTHONPATH": os.pathsep.join(paths),
            "PYTHONDONTWRITEBYTECODE": "1", "QUARNV2_LIBRARY": str(LIBRARY), **sanitizer_environment(python=True),
            **settings}


def check_no_sanitizer_report(what: str, status: int, errors: str) -> None:
    """Fails a run whose process a sanitizer reported on, whatever else the
    test looks at."""
    if status == SANITIZER_EXIT_STATUS or any(mark in errors for mark in SANITIZER_MARKS):
        raise SanitizerReport(f"{what} ended with a sanitizer's report (exit status {status}):\n{errors}")


def _run(command: List[str], settings: str, keys: str, stdin: bytes, environment: Dict[str, str],
         python: bool) -> Run:
    with tempfile.TemporaryDirectory(prefix="quarnpy.") as directory:
        folder = Path(directory)
        (folder / "settings.txt").write_bytes(settings.encode("latin-1"))
        (folder / "trace.txt").write_bytes(b"")
        (folder / "input.txt").write_bytes(stdin)
        # A clean environment: the locale is the run's, never the caller's.
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LC_ALL": "C",
            "QUARNSIM_SETTINGS": str(folder / "settings.txt"),
            "QUARNSIM_TRACE": str(folder / "trace.txt"),
            "QUARNTEST_KEYS": keys,
        }
        for passed in ("HOME", "LD_LIBRARY_PATH", "PYTHONDONTWRITEBYTECODE"):
            if passed in os.environ:
                env[passed] = os.environ[passed]
        env.update(sanitizer_environment(python))
        env.update(environment)
        with open(folder / "input.txt", "rb") as input_file:
            finished = subprocess.run(command, stdin=input_file, capture_output=True, env=env,
                                      timeout=GIVE_UP_SECONDS)
        trace = (folder / "trace.txt").read_bytes().decode("latin-1").splitlines()
    errors = finished.stderr.decode("latin-1")
    check_no_sanitizer_report(command[-1], finished.returncode, errors)
    return Run(finished.stdout, errors, trace, finished.returncode)


def run_c_program(program: str, settings: str, keys: str = "", stdin: bytes = b"",
                  environment: Optional[Dict[str, str]] = None) -> Run:
    """The C program's scripted twin."""
    command = EMULATOR + [str(SCRIPTED_DIR / program)]
    return _run(command, settings, keys, stdin, environment or {}, python=False)


def run_python_example(example: str, settings: str, keys: str = "", stdin: bytes = b"",
                       environment: Optional[Dict[str, str]] = None) -> Run:
    """The Python example of that name under the key script."""
    command = [sys.executable, str(RUNNER), str(EXAMPLES_DIR / f"{example}.py")]
    env = {"QUARNV2_LIBRARY": str(LIBRARY), "PYTHONPATH": str(PACKAGE_DIR)}
    env.update(environment or {})
    return _run(command, settings, keys, stdin, env, python=True)


def holds_in_order(lines: List[str], expected: List[str]) -> bool:
    """Whether the expected lines stand in the trace in this order (others
    may stand between them)."""
    remaining = iter(lines)
    return all(any(line == wanted for line in remaining) for wanted in expected)
