"""The checks of a call's arguments before it is made: numbers that must fit
the C types, and the caller's numpy arrays that the library writes into."""

from __future__ import annotations

import ctypes
import operator
from typing import TYPE_CHECKING, Any, Dict, Optional

import numpy as np

if TYPE_CHECKING:
    from numpy.typing import NDArray

INT32 = np.dtype(np.int32)
UINT32 = np.dtype(np.uint32)
FLOAT64 = np.dtype(np.float64)
_ELEMENT_CTYPES: Dict[Any, Any] = {INT32: ctypes.c_int32, UINT32: ctypes.c_uint32, FLOAT64: ctypes.c_double}
UINT32_MAX = 2**32 - 1


def int32(value: Any, what: str) -> int:
    number = operator.index(value)
    if not -(2**31) <= number < 2**31:
        raise OverflowError(f"{what} {number} does not fit a 32-bit signed argument")
    return number


def count(value: Any, what: str, limit: int = UINT32_MAX) -> int:
    number = operator.index(value)
    if not 0 <= number <= limit:
        raise ValueError(f"{what} {number} is not between 0 and {limit}")
    return number


def size(array: Any, what: str) -> int:
    if not isinstance(array, np.ndarray):
        raise TypeError(f"{what}: a numpy array, not {type(array).__name__}")
    return array.size


def real(value: Any, what: str) -> float:
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{what}: a number, not {type(value).__name__}")
    return float(value)


def default_count(wanted: Optional[int], out: Optional[NDArray[Any]], method: str) -> int:
    """A read's count: the one given, else the size of the array to fill."""
    if wanted is not None:
        return wanted
    if out is None:
        raise TypeError(f"{method} needs a count or an array to fill")
    return size(out, "out")


def block(array: Optional[NDArray[Any]], wanted: int, dtype: np.dtype[Any], what: str) -> NDArray[Any]:
    """The array a read writes into: a new zero-filled one, or the caller's,
    checked before the call, since the library writes ``wanted`` values from
    its start whatever it is."""
    if array is None:
        return np.zeros(wanted, dtype)
    if not isinstance(array, np.ndarray):
        raise TypeError(f"{what}: a numpy array of {dtype}, not {type(array).__name__}")
    if array.dtype != dtype:
        raise TypeError(f"{what}: dtype {array.dtype}, the library writes {dtype}")
    if not array.flags.c_contiguous:
        raise ValueError(f"{what}: not C-contiguous; the library writes consecutive values")
    if not array.flags.writeable:
        raise ValueError(f"{what}: read-only")
    if array.size < wanted:
        raise ValueError(f"{what} holds {array.size} values, fewer than the {wanted} asked for")
    return array


def pointer(array: NDArray[Any]) -> Any:
    """A ctypes pointer to the first element of a checked array's buffer."""
    if array.size == 0:
        array = np.zeros(1, array.dtype)  # a count of 0: an address all the same
    return ctypes.byref(_ELEMENT_CTYPES[array.dtype].from_buffer(array))


def delivered(array: NDArray[Any], number: int) -> NDArray[Any]:
    """The view of an array as long as the count a read delivered."""
    return (array if array.ndim == 1 else array.reshape(-1))[:number]
