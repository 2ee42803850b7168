"""Finding and loading the device library quarnv2dll.

The library is looked for in this order:

1. the file that the environment variable ``QUARNV2_LIBRARY`` names (and
   then only there: a file named but not loadable is an error, never a
   reason to take another library);
2. the kit's installed location: the ``lib`` folder of the prefix this
   package is installed under, then ``/usr/local/lib`` (``cmake --install``)
   and ``/usr/lib`` (the Debian package); not on Windows, where the kit is a
   folder of one's choosing;
3. the system's search for the library's name (``LD_LIBRARY_PATH`` and the
   linker's cache on Linux; on Windows the folders of ``PATH`` too).

On 32-bit Windows the library is ``quarnv2dll.dll`` with the stdcall
convention (``ctypes.WinDLL``); elsewhere ``CDLL`` loads ``quarnv2dll.dll``
(64-bit Windows) or ``libquarnv2dll.so``.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import Any, Callable, List, Optional, Sequence, Tuple

from .errors import failure
from .signatures import CTYPES, EXPORTS, reports_card_error

ENVIRONMENT_VARIABLE = "QUARNV2_LIBRARY"


class LibraryNotFoundError(OSError):
    """The device library could not be loaded; the message lists every place
    tried, with the reason, and what to set."""


def loader_for(platform: str, pointer_size: int) -> Tuple[str, str]:
    """The ctypes loader and the library's file name for a platform
    (``sys.platform``) and a pointer size in bytes: ``("WinDLL",
    "quarnv2dll.dll")`` on 32-bit Windows, whose library uses stdcall;
    ``("CDLL", ...)`` everywhere else."""
    if platform == "win32":
        return ("WinDLL" if pointer_size == 4 else "CDLL", "quarnv2dll.dll")
    return ("CDLL", "libquarnv2dll.so")


def kit_locations(platform: str, package_dir: Path) -> List[Path]:
    """Where an installed kit keeps the library, in the order tried: the
    prefix this package is installed under (``<prefix>/lib/python3*/
    {site,dist}-packages/quarnv2`` gives ``<prefix>/lib``), then
    ``/usr/local/lib`` and ``/usr/lib``. None on Windows."""
    if platform == "win32":
        return []
    file_name = loader_for(platform, 8)[1]
    folders: List[Path] = []
    packages, python, lib = package_dir.parent, package_dir.parent.parent, package_dir.parent.parent.parent
    if packages.name in ("site-packages", "dist-packages") and python.name.startswith("python"):
        folders.append(lib)
    folders += [Path("/usr/local/lib"), Path("/usr/lib")]
    locations: List[Path] = []
    for folder in folders:
        if folder / file_name not in locations:
            locations.append(folder / file_name)
    return locations


def bind(handle: Any) -> Any:
    """Gives every export of a loaded library (a ``ctypes.CDLL``, ``WinDLL`` or
    ``PyDLL``) its argument and result types from the table of signatures,
    and to each whose result is an error number about a card a check that
    raises DeviceError when it is not 0 (after ``GetErrorDescription`` for
    its description); returns the handle. A library that lacks an export
    fails here, with the export's name."""
    for export in EXPORTS:
        try:
            function = getattr(handle, export.name)
        except AttributeError as missing:
            raise LibraryNotFoundError(f"{handle._name}: no export {export.name}") from missing
        function.argtypes = [CTYPES[c_type] for c_type, _ in export.parameters]
        function.restype = CTYPES[export.result]
        if reports_card_error(export):
            function.errcheck = _raises_on_failure(handle, export.name)
    return handle


def _raises_on_failure(handle: Any, name: str) -> Callable[[int, Any, Tuple[Any, ...]], int]:
    def check(result: int, function: Any, arguments: Tuple[Any, ...]) -> int:
        if result != 0:
            raise failure(handle, name, arguments[0], result)
        return result

    return check


def _open(loader: str, path: str) -> Any:
    return bind(getattr(ctypes, loader)(path))


def load_library(path: Optional[str] = None) -> Any:
    """Loads the device library and binds its exports. With ``path``, that
    file only; otherwise the search of this module's description. Raises
    LibraryNotFoundError, naming every place tried and what to set."""
    loader, file_name = loader_for(sys.platform, ctypes.sizeof(ctypes.c_void_p))
    if path is not None:
        try:
            return _open(loader, path)
        except OSError as error:
            raise LibraryNotFoundError(f"{path}: {error}") from error
    named = os.environ.get(ENVIRONMENT_VARIABLE, "")
    if named:
        try:
            return _open(loader, named)
        except OSError as error:
            raise LibraryNotFoundError(
                f"{ENVIRONMENT_VARIABLE}={named}: {error}\n"
                f"Set {ENVIRONMENT_VARIABLE} to the path of {file_name}, or unset it to search the usual places."
            ) from error
    places = [str(location) for location in kit_locations(sys.platform, Path(__file__).resolve().parent)]
    if sys.platform == "win32":
        # Since Python 3.8 a plain name is not looked for on PATH; find_library does.
        on_path = ctypes.util.find_library("quarnv2dll")
        if on_path:
            places.append(on_path)
    places.append(file_name)
    return open_first(loader, places, file_name)


def open_first(loader: str, places: Sequence[str], file_name: str) -> Any:
    """Opens the first of the places that loads: paths (a file that is not
    there is passed over), then plain names, which the system's search
    resolves. Raises LibraryNotFoundError with a line for each place tried."""
    tried = [f"{ENVIRONMENT_VARIABLE}: not set"]
    for place in places:
        is_path = "/" in place or os.sep in place
        if is_path and not Path(place).is_file():
            tried.append(f"{place}: no such file")
            continue
        try:
            return _open(loader, place)
        except OSError as error:
            tried.append(f"{place}: {error}" if is_path else f"the system's search for {place}: {error}")
    raise LibraryNotFoundError(
        f"the device library {file_name} was not found. Tried:\n  " + "\n  ".join(tried) + "\n"
        f"Set {ENVIRONMENT_VARIABLE} to the path of {file_name} (in the sources: build/lib/{file_name}), "
        "or install the kit."
    )


_default_library: Any = None
_default_lock = threading.Lock()


def default_library() -> Any:
    """The library that cards open through unless given another: loaded once
    per process, at the first card."""
    global _default_library
    with _default_lock:
        if _default_library is None:
            _default_library = load_library()
        return _default_library
