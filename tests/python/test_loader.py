"""How the package finds and loads the library: the loader of each platform,
the places tried in order, and the one error that says what was tried."""

from __future__ import annotations

import shutil
import sys
from pathlib import Path

import pytest

from conftest import LIBRARY, PACKAGE_DIR
from quarnv2 import loader
from quarnv2.loader import LibraryNotFoundError, kit_locations, load_library, loader_for, open_first


@pytest.mark.parametrize("platform, pointer_size, expected", [
    ("win32", 4, ("WinDLL", "quarnv2dll.dll")),  # 32-bit Windows: stdcall
    ("win32", 8, ("CDLL", "quarnv2dll.dll")),
    ("linux", 8, ("CDLL", "libquarnv2dll.so")),
    ("linux", 4, ("CDLL", "libquarnv2dll.so")),  # 32-bit Linux: cdecl, as the programs link it
])
def test_the_loader_of_each_platform(platform: str, pointer_size: int, expected: tuple) -> None:
    assert loader_for(platform, pointer_size) == expected


@pytest.mark.parametrize("platform, package_dir, expected", [
    ("linux", "/usr/lib/python3/dist-packages/quarnv2", ["/usr/lib", "/usr/local/lib"]),
    ("linux", "/opt/kit/lib/python3.11/site-packages/quarnv2", ["/opt/kit/lib", "/usr/local/lib", "/usr/lib"]),
    ("linux", "/home/me/sources/python/quarnv2", ["/usr/local/lib", "/usr/lib"]),
    ("win32", "C:/Python311/Lib/site-packages/quarnv2", []),
])
def test_the_kits_locations(platform: str, package_dir: str, expected: list) -> None:
    assert kit_locations(platform, Path(package_dir)) == [Path(folder) / "libquarnv2dll.so" for folder in expected]


def test_not_found_names_every_place_tried_and_what_to_set(tmp_path: Path) -> None:
    not_a_library = tmp_path / "text" / "libquarnv2dll.so"
    not_a_library.parent.mkdir()
    not_a_library.write_text("no library\n")
    missing = tmp_path / "missing" / "libquarnv2dll.so"
    with pytest.raises(LibraryNotFoundError) as raised:
        open_first("CDLL", [str(missing), str(not_a_library), "libquarnv2dll-nowhere.so"], "libquarnv2dll.so")
    lines = str(raised.value).splitlines()
    assert lines[0] == "the device library libquarnv2dll.so was not found. Tried:"
    assert lines[1] == "  QUARNV2_LIBRARY: not set"
    assert lines[2] == f"  {missing}: no such file"
    assert lines[3].startswith(f"  {not_a_library}: ") and len(lines[3]) > len(f"  {not_a_library}: ")
    assert lines[4].startswith("  the system's search for libquarnv2dll-nowhere.so: ")
    assert lines[5] == ("Set QUARNV2_LIBRARY to the path of libquarnv2dll.so (in the sources: "
                        "build/lib/libquarnv2dll.so), or install the kit.")
    assert len(lines) == 6


def test_a_file_named_in_the_variable_is_the_only_one_tried(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    # The kit's locations and the system's search are not tried, even where they hold a library.
    missing = tmp_path / "libquarnv2dll.so"
    monkeypatch.setenv("QUARNV2_LIBRARY", str(missing))
    monkeypatch.setattr(loader, "open_first", lambda *arguments: pytest.fail("the search went on"))
    with pytest.raises(LibraryNotFoundError) as raised:
        load_library()
    lines = str(raised.value).splitlines()
    assert lines[0].startswith(f"QUARNV2_LIBRARY={missing}: ")
    assert lines[1] == "Set QUARNV2_LIBRARY to the path of libquarnv2dll.so, or unset it to search the usual places."


def test_the_variable_names_the_library_that_is_loaded(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("QUARNV2_LIBRARY", LIBRARY)
    assert load_library()._name == LIBRARY


def test_a_kit_under_the_packages_prefix_is_found_without_the_variable(tmp_path: Path, run_python) -> None:
    # The package installed into a kit's prefix, beside the kit's library:
    # <prefix>/lib/python3.X/site-packages/quarnv2 and <prefix>/lib/libquarnv2dll.so.
    lib = tmp_path / "kit" / "lib"
    packages = lib / f"python{sys.version_info.major}.{sys.version_info.minor}" / "site-packages"
    shutil.copytree(PACKAGE_DIR / "quarnv2", packages / "quarnv2")
    shutil.copy(LIBRARY, lib / "libquarnv2dll.so")
    run = run_python("""
        card = quarnv2.Card()
        mapped = {line.split()[-1] for line in open("/proc/self/maps") if "libquarnv2dll" in line}
        print(json.dumps([sorted(mapped), card.serial_number()]))
        """, "clock virtual", environment={"QUARNV2_LIBRARY": None, "PYTHONPATH": str(packages)})
    assert run.result() == [[str(lib / "libquarnv2dll.so")], "QV2-104233"]


def test_the_systems_search_finds_the_library_on_the_library_path(tmp_path: Path, run_python) -> None:
    installed = [location for location in kit_locations(sys.platform, PACKAGE_DIR / "quarnv2") if location.exists()]
    if installed:
        pytest.skip(f"a kit is installed on this machine ({installed[0]}), which comes before the system's search")
    folder = tmp_path / "elsewhere"
    folder.mkdir()
    shutil.copy(LIBRARY, folder / "libquarnv2dll.so")
    run = run_python("""
        card = quarnv2.Card()
        mapped = {line.split()[-1] for line in open("/proc/self/maps") if "libquarnv2dll" in line}
        print(json.dumps([sorted(mapped), card.serial_number()]))
        """, "clock virtual", environment={"QUARNV2_LIBRARY": None, "LD_LIBRARY_PATH": str(folder)})
    assert run.result() == [[str(folder / "libquarnv2dll.so")], "QV2-104233"]
