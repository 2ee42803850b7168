"""The Debian package python3-quarnv2 installed beside the library's package on
this machine, used by Debian's python3 against the simulated card, and purged
leaving nothing behind: neither a file of either package nor what Python
compiled of the modules. It changes the machine, so it runs only as root,
alone (RUN_SERIAL), never over packages of these names that are installed
already, and it purges what it installed on every way out."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path
from typing import Dict, List

import pytest

from conftest import SOURCE_DIR, child_environment, holds_sanitizer_report

PACKAGES = ["python3-quarnv2", "quarnv2-examples"]
MODULES = Path("/usr/lib/python3/dist-packages/quarnv2")
BUILD_DIR = Path(os.environ.get("QUARN_BUILD_DIR", ""))


def tool_environment() -> Dict[str, str]:
    # The tools of dpkg and CPack without the sanitizer runtime a sanitized build preloads.
    environment = dict(os.environ)
    environment.pop("LD_PRELOAD", None)
    return environment


def run(command: List[str]) -> str:
    done = subprocess.run(command, env=tool_environment(), capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, f"{' '.join(command)}:\n{done.stdout}{done.stderr}"
    return done.stdout


def installed(package: str) -> bool:
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], env=tool_environment(),
                            capture_output=True, text=True)
    return status.returncode == 0 and "installed" in status.stdout.split()


def files_of(deb: Path) -> List[Path]:
    # A line ends with the path, and a link's with " -> " and its target.
    listed = [line.split(" -> ")[0] for line in run(["dpkg-deb", "-c", str(deb)]).splitlines()
              if not line.startswith("d")]
    return [Path(line.split()[-1].lstrip(".")) for line in listed]


def interrupted(signal_number: int, frame: object) -> None:
    raise KeyboardInterrupt(f"signal {signal_number}")


@pytest.fixture
def machine_for_the_packages():
    if os.geteuid() != 0:
        pytest.skip("installs Debian packages: only as root")
    present = [package for package in PACKAGES if installed(package)]
    if present:
        pytest.skip(f"{', '.join(present)} installed on this machine already: the test would remove it")
    if MODULES.exists():
        pytest.skip(f"{MODULES} is on this machine already: the test would remove it")
    # ctest ends a test that runs too long with SIGTERM first: purge then too.
    previous = signal.signal(signal.SIGTERM, interrupted)
    try:
        yield
    finally:
        leftover = [package for package in PACKAGES if installed(package)]
        if leftover:
            subprocess.run(["dpkg", "--purge"] + leftover, env=tool_environment(), capture_output=True)
        # What a purge that failed the test left: the folder was not there before.
        shutil.rmtree(MODULES, ignore_errors=True)
        signal.signal(signal.SIGTERM, previous)


def test_install_use_and_purge_leaving_nothing(machine_for_the_packages, tmp_path: Path) -> None:
    assert (BUILD_DIR / "CPackConfig.cmake").is_file(), f"QUARN_BUILD_DIR={BUILD_DIR}: no CPack configuration"
    run(["cpack", "--config", str(BUILD_DIR / "CPackConfig.cmake"), "-B", str(tmp_path / "cpack")])
    library_debs = sorted((tmp_path / "cpack").glob("quarnv2-examples_*.deb"))
    assert len(library_debs) == 1, library_debs
    library_deb = library_debs[0]
    python_deb = Path(run([str(SOURCE_DIR / "packaging" / "python" / "build-deb"), str(tmp_path)]).strip())

    fields = {field: run(["dpkg-deb", "-f", str(python_deb), field]).strip()
              for field in ("Package", "Architecture", "Depends")}
    assert fields == {"Package": "python3-quarnv2", "Architecture": "all",
                      "Depends": "python3:any, python3-numpy, quarnv2-examples"}

    run(["dpkg", "-i", str(library_deb), str(python_deb)])
    assert all(installed(package) for package in PACKAGES)

    # Debian's python3, as root, from anywhere, with neither the sources nor
    # the variable: the package finds the library the other package installed.
    # Root's imports write compiled files next to the modules (-O ones, which
    # the installation did not make, among them).
    environment = child_environment("clock virtual;analog 0 constant 1.25", None,
                                    {"PYTHONPATH": None, "QUARNV2_LIBRARY": None, "PYTHONDONTWRITEBYTECODE": None})
    script = ("import quarnv2; card = quarnv2.Card(); "
              "print(quarnv2.__file__, quarnv2.loader.default_library()._name, card.serial_number(), "
              "card.read_voltage(0))")
    for options in ([], ["-O"]):
        used = subprocess.run(["/usr/bin/python3", *options, "-c", script], env=environment, cwd=tmp_path,
                              capture_output=True, text=True, timeout=120)
        assert not holds_sanitizer_report(used.returncode, used.stderr), used.stderr
        assert used.returncode == 0, used.stderr
        assert used.stdout == f"{MODULES}/__init__.py /usr/lib/libquarnv2dll.so QV2-104233 1.25\n"
    compiled = sorted(path.name for path in (MODULES / "__pycache__").iterdir())
    tag = sys.implementation.cache_tag  # this is /usr/bin/python3
    assert {f"card.{tag}.pyc", f"card.{tag}.opt-1.pyc"} <= set(compiled), compiled

    files = files_of(library_deb) + files_of(python_deb)
    run(["dpkg", "--purge"] + PACKAGES)
    assert not any(installed(package) for package in PACKAGES)
    assert [path for path in files if path.exists() or path.is_symlink()] == []
    assert not MODULES.exists(), sorted(str(path) for path in MODULES.rglob("*"))
    for folder in ("/usr/lib/python3/dist-packages/quarnv2-1.0.0.dist-info", "/usr/share/doc/python3-quarnv2",
                   "/usr/share/doc/quarnv2-examples", "/usr/lib/cmake/quarnv2dll"):
        assert not Path(folder).exists(), folder
