"""In the sanitized build: a fault of the library, reached through Python,
is reported and fails the run. The package refuses an array too small for
the count asked; the library's function called past that check writes
beyond the array's end, and AddressSanitizer, preloaded into Python, says so."""

from __future__ import annotations

import os

import pytest

from conftest import SANITIZER_EXIT_STATUS

pytestmark = pytest.mark.skipif(os.environ.get("QUARN_SANITIZED") != "1", reason="only in the sanitized build")


def test_a_write_past_an_arrays_end_is_reported(run_python) -> None:
    run = run_python("""
        import ctypes
        library = quarnv2.loader.default_library()
        with quarnv2.Card(library=library) as card:
            card.start_measurement(analog=[0], analog_rate=1000.0)
            raw, volts = np.zeros(10, np.int32), np.zeros(10)
            count = ctypes.c_uint32(50)
            library.AD_ReadData(card.id, 0, raw.ctypes.data_as(ctypes.POINTER(ctypes.c_int32)),
                                volts.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), ctypes.byref(count), 0, 0)
        print("not seen")
        """, "clock virtual;analog 0 index;ready AD 50", status=SANITIZER_EXIT_STATUS,
        sanitizer_report_expected=True)
    assert "ERROR: AddressSanitizer: heap-buffer-overflow" in run.errors, run.errors
    assert " in AD_ReadData " in run.errors, run.errors  # the stack names the library's function
    assert "not seen" not in run.output
