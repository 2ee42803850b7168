"""The package installed as Python users install it: pip from the source tree
into a virtual environment that sees Debian's numpy, offline; then imported
from there (not from the sources) for a first read of the simulated card."""

from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

from conftest import PACKAGE_DIR, PYTHON


def test_pip_installs_the_package_into_a_virtual_environment(tmp_path: Path, run_python) -> None:
    # A copy of the sources: pip builds in the tree it is given.
    sources = tmp_path / "python"
    shutil.copytree(PACKAGE_DIR, sources, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    venv = tmp_path / "venv"
    quiet = {"capture_output": True, "text": True, "timeout": 600}
    made = subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", str(venv)], **quiet)
    assert made.returncode == 0, made.stderr
    installed = subprocess.run(
        [str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", "--no-cache-dir",
         "--disable-pip-version-check", str(sources)],
        env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path)}, **quiet)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    assert "Successfully installed quarnv2-1.0.0" in installed.stdout, installed.stdout

    run = run_python("""
        import importlib.metadata, pathlib
        with quarnv2.Card() as card:
            card.start_measurement(analog=[0], analog_rate=1000.0)
            block = card.read_analog(0, 5)
            print(json.dumps([quarnv2.__file__, importlib.metadata.version("quarnv2"),
                              (pathlib.Path(quarnv2.__file__).parent / "py.typed").is_file(),
                              card.serial_number(), block.volts.tolist()]))
        """, "clock virtual;analog 0 index;ready AD 5", python=str(venv / "bin" / "python"),
        environment={"PYTHONPATH": None})
    location, version, typed, serial, volts = run.result()
    assert Path(location).is_relative_to(venv / "lib"), location
    assert (version, typed, serial, volts) == ("1.0.0", True, "QV2-104233", [0.0, 1.0, 2.0, 3.0, 4.0])
