"""The first streaming program of docs/python.md, taken from the document,
prints what the document shows on the card it names, and ends with the
failure it describes."""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

from example_runs import SOURCE_DIR, python_environment
DOCUMENT = SOURCE_DIR / "docs" / "python.md"


def section(title):
    text = DOCUMENT.read_text(encoding="utf-8")
    start = text.index(f"\n## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start:end]


def first_program():
    """The program and the run the section shows: its settings and output."""
    text = section("A first streaming program")
    program = re.search(r"```python\n(.*?)```", text, re.S).group(1)
    run = re.search(r"```sh\n\$ QUARNSIM='([^']*)' \\\n.*?\n(.*?)```", text, re.S)
    assert program and run, "the section lost its program or its run"
    return program, run.group(1), run.group(2)


def run(program, settings):
    with tempfile.TemporaryDirectory(prefix="quarndoc.") as folder:
        (Path(folder) / "first_stream.py").write_text(program)
        env = python_environment(QUARNSIM=settings)
        return subprocess.run([sys.executable, "first_stream.py"], cwd=folder, env=env, capture_output=True,
                              timeout=120)


def test_the_first_program_prints_what_the_document_shows():
    program, settings, shown = first_program()
    assert "analog 0 index" in settings and shown.count("block ") == 5
    finished = run(program, settings)
    assert (finished.returncode, finished.stderr) == (0, b"")
    assert finished.stdout.decode() == shown


def test_the_first_program_ends_with_the_failure_the_document_describes():
    program, settings, _ = first_program()
    text = " ".join(section("A first streaming program").split())
    failing = re.search(r"With `(fail [^`]*)` in place of input 1's sequence", text).group(1)
    described = re.search(r"the line `([^`]*)`", text).group(1)
    finished = run(program, re.sub(r"analog 1 sequence [^;]*", failing, settings))
    assert finished.returncode == 1
    assert finished.stderr.decode() == described + "\n"
    assert finished.stdout.decode().count("block ") == 1
