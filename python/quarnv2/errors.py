"""The one exception of a failed library call, and the card's description of
an error number."""

from __future__ import annotations

import ctypes
import locale
from typing import Any

# GetErrorDescription writes into a buffer of this size; its text must end in
# a NUL within the first DESCRIPTION_SIZE - 1 bytes. The C header's
# QUARNV2_DESCRIPTION_SIZE, which a test holds it to.
DESCRIPTION_SIZE = 180

# The library's texts are 8-bit, in the system's code page: what the C
# programs write to the console byte for byte, a console of that system shows
# as this encoding reads them. A byte that it cannot read is kept as a lone
# surrogate (Python's "surrogateescape", as os.fsdecode does for file names),
# so that text.encode(TEXT_ENCODING, "surrogateescape") gives the library's
# bytes back exactly.
TEXT_ENCODING = locale.getpreferredencoding(False)


def text(value: bytes) -> str:
    """A text of the library as a str (see TEXT_ENCODING)."""
    return value.decode(TEXT_ENCODING, "surrogateescape")


class DeviceError(Exception):
    """A library call returned an error number.

    Attributes:
        function: the name of the library function that failed, e.g.
            ``"AD_ReadData"``.
        error: the error number it returned (for ``GetFirstDevice``, the
            negative card ID).
        description: the library's own description of that number, as
            ``GetErrorDescription`` wrote it ("" when it wrote none).
    """

    def __init__(self, function: str, error: int, description: str) -> None:
        super().__init__(function, error, description)
        self.function = function
        self.error = error
        self.description = description

    def __str__(self) -> str:
        return f"{self.function}: error {self.error}: {self.description}"


def describe(library: Any, card_id: int, error: int) -> str:
    """The library's description of an error number: ``GetErrorDescription``
    with a buffer of DESCRIPTION_SIZE - 1 blanks and a NUL, whose text is what
    stands before the first NUL among all but its last byte (none there: no
    description)."""
    buffer = ctypes.create_string_buffer(b" " * (DESCRIPTION_SIZE - 1), DESCRIPTION_SIZE)
    library.GetErrorDescription(card_id, error, buffer)  # its result tells nothing more
    written = buffer.raw[: DESCRIPTION_SIZE - 1]
    end = written.find(b"\0")
    return "" if end < 0 else text(written[:end])


def failure(library: Any, function: str, card_id: int, error: int) -> DeviceError:
    """The exception for a failed call, with the card's description of its
    error number (which asks the library with the card ID given)."""
    return DeviceError(function, error, describe(library, card_id, error))
