"""A card of the device library as a Python object.

Every method makes exactly one library call (and, when the call fails,
``GetErrorDescription`` for the exception's description), so that a program
controls the sequence of calls as a C program does; ``start_measurement``
makes the usual set-up sequence from keyword arguments. A failed call raises
DeviceError from the library's own check, which ``loader.bind`` gives each
export from the table of signatures; only the two calls that open a card
raise here, since the card to describe their failure with is not their
first argument.
"""

from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Iterable, NamedTuple, Optional, Sequence, Tuple, Union

from . import arguments as check
from .arguments import FLOAT64, INT32, UINT32
from .constants import (
    ANALOG_INPUT_SETTINGS,
    COUNTER_MODE_FUNCTIONS,
    COUNTER_SETTINGS,
    START_AT_ONCE,
    TTL_LINE_SETTINGS,
    CounterMode,
    SpectrumEntrySettings,
)
from .errors import TEXT_ENCODING, DeviceError, describe, failure, text
from .loader import default_library

if TYPE_CHECKING:
    import numpy as np
    from numpy.typing import NDArray

    Int32Array = NDArray[np.int32]
    UInt32Array = NDArray[np.uint32]
    Float64Array = NDArray[np.float64]


class AnalogBlock(NamedTuple):
    """What one ``AD_ReadData`` delivered: views of the caller's (or new)
    arrays, as long as the count delivered."""

    raw: Int32Array  # raw values, +-32767 for +-10 V on the simulated card
    volts: Float64Array  # the voltages


@dataclass(frozen=True)
class MeasurementSetup:
    """What ``start_measurement`` set up: the lists, the rates, the streaming
    flag and the spectrum entry of the measurement it started."""

    analog: Tuple[int, ...]
    counters: Tuple[int, ...]
    ttl: Tuple[int, ...]
    analog_rate: Optional[float]
    counter_rate: Optional[float]
    streaming: Optional[int]
    spectrum_entry: Optional[int]  # the entry number Realtime_AddFFTEntry gave


class Card:
    """An opened card: ``Card()`` opens the first card (``GetFirstDevice``),
    ``Card("QV2-104233")`` the one with that serial number
    (``GetCardIDBySerial``; a str is encoded as TEXT_ENCODING, bytes go as
    they are). A failed call raises DeviceError; texts of the library come
    as str, decoded as TEXT_ENCODING.

    Used in a ``with`` block, the card is released on every way out of it,
    an exception or Ctrl-C (KeyboardInterrupt) included. The library has no
    call that closes a card, so releasing means: a measurement that this
    object started and that was not stopped since is stopped
    (``StopMeasure``), and the card ID is forgotten, so that the object makes
    no more calls. ``release()`` does the same outside a ``with`` block.

    ``library``: a library loaded with ``quarnv2.load_library`` (or a ctypes
    handle that ``quarnv2.bind`` prepared); by default the one that
    ``QUARNV2_LIBRARY``, the installed kit or the system's search gives.
    """

    def __init__(self, serial_number: Union[str, bytes, None] = None, *, library: Any = None) -> None:
        self._library = default_library() if library is None else library
        self._id: Optional[int] = None
        self._measuring = False
        if serial_number is None:
            card_id = self._library.GetFirstDevice()
            if card_id < 0:
                # No card: the ID is the error number, and names the card to describe it.
                raise failure(self._library, "GetFirstDevice", card_id, card_id)
        else:
            if isinstance(serial_number, str):
                serial = serial_number.encode(TEXT_ENCODING)
            elif isinstance(serial_number, (bytes, bytearray)):
                serial = bytes(serial_number)
            else:  # bytes(5) would be five NULs: an empty serial number
                raise TypeError(f"a serial number is a str or bytes, not {type(serial_number).__name__}")
            found = ctypes.c_int32(0)
            result = self._library.GetCardIDBySerial(serial, ctypes.byref(found))
            if result != 0:
                # Described for the ID as the call left it (0 unless it wrote one).
                raise failure(self._library, "GetCardIDBySerial", found.value, result)
            card_id = found.value
        self._id = card_id

    # ---- the card itself ----

    @property
    def id(self) -> int:
        """The card ID, which every call names; RuntimeError once released."""
        if self._id is None:
            raise RuntimeError("the card was released")
        return self._id

    @property
    def measuring(self) -> bool:
        """Whether this object started a measurement that it has not stopped."""
        return self._measuring

    def __enter__(self) -> "Card":
        return self

    def __exit__(self, exc_type: Any, exc: Optional[BaseException], traceback: Any) -> None:
        if exc is None:
            self.release()
            return
        try:
            self.release()
        except DeviceError as stop_failure:
            # The exception on its way out stays the one reported.
            if hasattr(exc, "add_note"):
                exc.add_note(f"and on the way out {stop_failure}")

    def release(self) -> None:
        """Stops a measurement that this object started and did not stop, and
        forgets the card ID. Calling it again does nothing. Raises DeviceError
        when that ``StopMeasure`` fails; the card is released all the same."""
        if self._id is None:
            return
        try:
            if self._measuring:
                self.stop()
        finally:
            self._id = None

    def __repr__(self) -> str:
        return f"<quarnv2.Card id={self._id}>" if self._id is not None else "<quarnv2.Card released>"

    def error_description(self, error: int) -> str:
        """The library's description of an error number (``GetErrorDescription``
        with a buffer of DESCRIPTION_SIZE bytes; "" when it writes none)."""
        return describe(self._library, self.id, check.int32(error, "error"))

    def serial_number(self) -> str:
        """``GetSerialNumber``: the card's serial number ("" for a null pointer)."""
        name = self._library.GetSerialNumber(self.id)
        return "" if name is None else text(name)

    def card_name(self) -> str:
        """``GetCardName``: the card's name ("" for a null pointer)."""
        name = self._library.GetCardName(self.id)
        return "" if name is None else text(name)

    def software_extensions(self) -> int:
        """``GetSoftwareExtension``: the extension flags; bit 0
        (SPECTRUM_EXTENSION) says that the card computes spectra."""
        flags = ctypes.c_uint32(0)
        self._library.GetSoftwareExtension(self.id, ctypes.byref(flags))
        return flags.value

    # ---- channel lists, rates and the measurement ----

    def clear_channel_lists(self) -> None:
        """``ClearAllChannelLists``: empties the analog, counter and TTL lists
        and removes the spectrum entries."""
        self._library.ClearAllChannelLists(self.id)

    def add_analog_input(self, channel: int, setting1: int = 0, setting2: int = 0, setting3: int = 1) -> None:
        """``AD_AddChannelToList``: adds an analog input (0 to 15 on the
        simulated card) to the list. The three settings are the library's;
        the suite's programs pass 0, 0, 1 and the simulated card ignores them."""
        self._library.AD_AddChannelToList(
            self.id, check.int32(channel, "channel"), check.int32(setting1, "setting1"),
            check.int32(setting2, "setting2"), check.int32(setting3, "setting3"))

    def add_counter(self, channel: int, setting1: int = 1) -> None:
        """``CT_AddChannelToList``: adds a counter (0 to 3 on the simulated
        card) to the list. The setting is the library's; the suite's programs
        pass 1 and the simulated card ignores it."""
        self._library.CT_AddChannelToList(
            self.id, check.int32(channel, "channel"), check.int32(setting1, "setting1"))

    def add_ttl_line(self, line: int, setting1: int = 1, setting2: int = 0) -> None:
        """``TTL_AddChannelToList``: adds a TTL line (0 to 15) to the list.
        The two settings are the library's; the suite's programs pass 1, 0
        and the simulated card ignores them."""
        self._library.TTL_AddChannelToList(
            self.id, check.int32(line, "line"), check.int32(setting1, "setting1"), check.int32(setting2, "setting2"))

    def set_counter_mode(self, channel: int, mode: CounterMode = CounterMode.FREQUENCY,
                         settings: Optional[Sequence[int]] = None) -> None:
        """Puts a counter into a mode, through that mode's function
        (``CT_FrequencyCounter``, ``CT_PeriodCounter``, ``CT_PulswidthCounter``,
        ``CT_IncrementalCounter`` or ``CT_ImpulseCounter``). ``settings``: the
        function's settings after the channel, three (six for INCREMENTAL);
        by default zeros, as the suite's programs pass them. The simulated
        card ignores them: the function chooses the mode."""
        function, setting_count = COUNTER_MODE_FUNCTIONS[CounterMode(mode)]
        values = (0,) * setting_count if settings is None else tuple(settings)
        if len(values) != setting_count:
            raise ValueError(f"{function} takes {setting_count} settings, not {len(values)}")
        arguments = [check.int32(value, f"setting{number}") for number, value in enumerate(values, 1)]
        getattr(self._library, function)(self.id, check.int32(channel, "channel"), *arguments)

    def set_analog_rate(self, frequency_hz: float) -> None:
        """``AD_SetFrequency``: values per second for each analog input of the
        list (0.01 to 200000 on the simulated card, error 10 otherwise)."""
        self._library.AD_SetFrequency(self.id, check.real(frequency_hz, "frequency_hz"))

    def set_counter_rate(self, frequency_hz: float) -> None:
        """``CT_SetFrequency``: values per second for each counter of the list."""
        self._library.CT_SetFrequency(self.id, check.real(frequency_hz, "frequency_hz"))

    def configure_card(self, setting1: int = START_AT_ONCE, setting2: int = 0, setting3: int = 0,
                       setting4: int = 0) -> None:
        """``ConfigCard``: its first setting chooses how a measurement starts
        (START_AT_ONCE 0: at once; START_AT_TRIGGER 1: at the external trigger
        event; the simulated card gives error 11 for any other value); the
        other three are reserved (0). bradask passes 1, 0, 0, 0."""
        self._library.ConfigCard(
            self.id, check.int32(setting1, "setting1"), check.int32(setting2, "setting2"),
            check.int32(setting3, "setting3"), check.int32(setting4, "setting4"))

    def set_streaming_mode(self, streaming: Union[bool, int] = True) -> None:
        """``SetStreamingMode`` with an 8-bit flag: 0 off, any other value on.
        On, the analog count is that of all listed inputs together, and one
        ``read_analog`` (of any listed input) delivers whole scans, the
        inputs' values interleaved in the order they were added."""
        self._library.SetStreamingMode(
            self.id, check.count(streaming, "streaming", 255))

    def add_spectrum_entry(self, setting1: int = 0, setting2: int = 0, setting3: int = 0, setting4: float = 1.0,
                           setting5: int = 0, setting6: int = 0, setting7: int = 0) -> int:
        """``Realtime_AddFFTEntry``: makes a spectrum entry and returns its
        number. On the simulated card ``setting1`` is the analog input (0 to
        15), ``setting4`` a finite positive factor on every magnitude, the
        others reserved (0, error 11 otherwise); spelrin passes
        0, 0, 0, 1.0, 0, 0, 0."""
        entry = ctypes.c_int32(0)
        self._library.Realtime_AddFFTEntry(
            self.id, check.int32(setting1, "setting1"), check.int32(setting2, "setting2"),
            check.int32(setting3, "setting3"), check.real(setting4, "setting4"), check.int32(setting5, "setting5"),
            check.int32(setting6, "setting6"), check.int32(setting7, "setting7"), ctypes.byref(entry))
        return entry.value

    def configure_measurement(self) -> None:
        """``ConfigMeasure``: takes over the lists and rates for the next start."""
        self._library.ConfigMeasure(self.id)

    def start(self) -> None:
        """``StartMeasure``: starts the measurement, which the card's release
        stops unless ``stop`` was called."""
        self._library.StartMeasure(self.id)
        self._measuring = True

    def stop(self) -> None:
        """``StopMeasure``: ends the measurement; the lists and rates stay. The
        release does not stop it again, whether this call succeeded or not."""
        self._measuring = False
        self._library.StopMeasure(self.id)

    def start_measurement(
        self,
        *,
        analog: Iterable[int] = (),
        analog_rate: Optional[float] = None,
        counters: Iterable[int] = (),
        counter_rate: Optional[float] = None,
        counter_mode: Optional[CounterMode] = CounterMode.FREQUENCY,
        ttl: Iterable[int] = (),
        clear: bool = True,
        card_settings: Optional[Sequence[int]] = None,
        streaming: Union[bool, int, None] = None,
        spectrum: Optional[SpectrumEntrySettings] = None,
        analog_settings: Sequence[int] = ANALOG_INPUT_SETTINGS,
        counter_settings: Sequence[int] = COUNTER_SETTINGS,
        counter_mode_settings: Optional[Sequence[int]] = None,
        ttl_settings: Sequence[int] = TTL_LINE_SETTINGS,
    ) -> MeasurementSetup:
        """Sets a measurement up and starts it, in the order of the suite's
        programs: ``ClearAllChannelLists`` (unless ``clear=False``), each
        analog input, each counter followed by its mode, each TTL line, the
        analog rate, the counter rate, ``ConfigCard`` (with
        ``card_settings``), ``SetStreamingMode`` (with ``streaming``), the
        spectrum entry (with ``spectrum``: Realtime_AddFFTEntry's seven
        settings, e.g. SPECTRUM_ENTRY_SETTINGS), ``ConfigMeasure`` and
        ``StartMeasure``. What is not given is not called. The ``*_settings``
        are those of the single calls' methods, by default what the suite's
        programs pass. The first failure raises DeviceError and ends the set-up.

        For example trambo's set-up::

            card.start_measurement(analog=range(4), analog_rate=1000.0, counters=[0],
                                   counter_rate=1000.0, ttl=range(8))

        and bradask's::

            card.start_measurement(clear=False, analog=range(4), analog_rate=50000.0,
                                   card_settings=(quarnv2.START_AT_TRIGGER, 0, 0, 0))
        """
        analog, counters, ttl = tuple(analog), tuple(counters), tuple(ttl)
        if clear:
            self.clear_channel_lists()
        for channel in analog:
            self.add_analog_input(channel, *analog_settings)
        for channel in counters:
            self.add_counter(channel, *counter_settings)
            if counter_mode is not None:
                self.set_counter_mode(channel, counter_mode, counter_mode_settings)
        for line in ttl:
            self.add_ttl_line(line, *ttl_settings)
        if analog_rate is not None:
            self.set_analog_rate(analog_rate)
        if counter_rate is not None:
            self.set_counter_rate(counter_rate)
        if card_settings is not None:
            self.configure_card(*card_settings)
        streaming_flag = None
        if streaming is not None:
            streaming_flag = check.count(streaming, "streaming", 255)
            self.set_streaming_mode(streaming_flag)
        entry = None
        if spectrum is not None:
            entry = self.add_spectrum_entry(*spectrum)
        self.configure_measurement()
        self.start()
        return MeasurementSetup(analog, counters, ttl, analog_rate, counter_rate, streaming_flag, entry)

    # ---- streaming reads ----

    def analog_ready(self) -> int:
        """``AD_GetNumberOfValues``: how many values wait for each analog input
        of the list (in streaming mode: of all of them together)."""
        ready = ctypes.c_uint32(0)
        self._library.AD_GetNumberOfValues(self.id, ctypes.byref(ready))
        return ready.value

    def counter_ready(self) -> int:
        """``CT_GetNumberOfValues``: how many values wait for each counter."""
        ready = ctypes.c_uint32(0)
        self._library.CT_GetNumberOfValues(self.id, ctypes.byref(ready))
        return ready.value

    def read_analog(self, channel: int, count: Optional[int] = None, *, raw: Optional[Int32Array] = None,
                    volts: Optional[Float64Array] = None, setting1: int = 0, setting2: int = 0) -> AnalogBlock:
        """``AD_ReadData``: reads up to ``count`` values of an analog input of
        the list straight into ``raw`` (int32) and ``volts`` (float64), and
        returns views of them as long as the count delivered. Arrays not
        given are made (zero-filled); ``count`` defaults to the size of
        ``volts`` (or ``raw``). Both arrays must be C-contiguous, writable and
        hold ``count`` values: checked before the call (TypeError or
        ValueError), since the library writes that many. The two settings are
        the library's; the suite's programs pass 0, 0 and the simulated card
        ignores them."""
        if count is None:
            if volts is not None:
                count = check.size(volts, "volts")
            elif raw is not None:
                count = check.size(raw, "raw")
            else:
                raise TypeError("read_analog needs a count or an array to fill")
        count = check.count(count, "count")
        raw = check.block(raw, count, INT32, "raw")
        volts = check.block(volts, count, FLOAT64, "volts")
        delivered = ctypes.c_uint32(count)
        self._library.AD_ReadData(
            self.id, check.int32(channel, "channel"), check.pointer(raw), check.pointer(volts), ctypes.byref(delivered),
            check.int32(setting1, "setting1"), check.int32(setting2, "setting2"))
        return AnalogBlock(check.delivered(raw, delivered.value), check.delivered(volts, delivered.value))

    def read_counter(self, channel: int, count: Optional[int] = None, *, out: Optional[Int32Array] = None,
                     setting1: int = 0, setting2: int = 0) -> Int32Array:
        """``CT_ReadData``: reads up to ``count`` values of a counter of the
        list straight into ``out`` (int32, made when not given; ``count``
        defaults to its size) and returns a view as long as the count
        delivered. ``out`` is checked before the call as in ``read_analog``.
        Settings as in ``read_analog``."""
        count = check.count(check.default_count(count, out, "read_counter"), "count")
        out = check.block(out, count, INT32, "out")
        delivered = ctypes.c_uint32(count)
        self._library.CT_ReadData(
            self.id, check.int32(channel, "channel"), check.pointer(out), ctypes.byref(delivered),
            check.int32(setting1, "setting1"), check.int32(setting2, "setting2"))
        return check.delivered(out, delivered.value)

    def read_ttl(self, count: Optional[int] = None, *, out: Optional[UInt32Array] = None, setting1: int = 0,
                 setting2: int = 0) -> UInt32Array:
        """``TTL_ReadData``: reads up to ``count`` words of the listed TTL lines
        straight into ``out`` (uint32, made when not given; ``count`` defaults
        to its size) and returns a view as long as the count delivered.
        ``out`` is checked before the call as in ``read_analog``. Settings as
        in ``read_analog``."""
        count = check.count(check.default_count(count, out, "read_ttl"), "count")
        out = check.block(out, count, UINT32, "out")
        delivered = ctypes.c_uint32(count)
        self._library.TTL_ReadData(
            self.id, check.pointer(out), ctypes.byref(delivered), check.int32(setting1, "setting1"),
            check.int32(setting2, "setting2"))
        return check.delivered(out, delivered.value)

    def read_spectrum(self, setting1: int = 0, *, out: Optional[Float64Array] = None,
                      capacity: Optional[int] = None) -> Float64Array:
        """``Realtime_FFT_ReadData``: the latest spectrum of an entry, straight
        into ``out`` (float64), as a view as long as the count delivered
        (empty until the card has enough values for a transform; position k
        stands for k x rate / 1024 Hz on the simulated card). ``setting1`` is
        the entry's number as ``add_spectrum_entry`` gave it (spelrin passes
        0). ``capacity``: how many values ``out`` may receive, by default its
        size; without ``out``, 4096 (spelrin's). ``out`` is checked before the
        call as in ``read_analog``."""
        if capacity is None:
            capacity = check.size(out, "out") if out is not None else 4096
        capacity = check.count(capacity, "capacity", 2**31 - 1)
        out = check.block(out, capacity, FLOAT64, "out")
        delivered = ctypes.c_int32(capacity)
        self._library.Realtime_FFT_ReadData(
            self.id, check.int32(setting1, "setting1"), check.pointer(out), ctypes.byref(delivered))
        return check.delivered(out, max(delivered.value, 0))

    # ---- single values and channel settings ----

    def read_voltage(self, channel: int, setting1: int = 0, setting2: int = 0, setting3: int = 1) -> float:
        """``AD_ReadSingleVoltage``: one voltage of an analog input, listed or
        not, measuring or not. The three settings are the library's; heltrum
        passes 0, 0, 1 and the simulated card ignores them."""
        voltage = ctypes.c_double(0.0)
        self._library.AD_ReadSingleVoltage(
            self.id, check.int32(channel, "channel"), check.int32(setting1, "setting1"),
            check.int32(setting2, "setting2"), check.int32(setting3, "setting3"), ctypes.byref(voltage))
        return voltage.value

    def write_voltage(self, channel: int, voltage: float) -> None:
        """``DA_WriteChannelVoltage``: sets an analog output (0 to 3, -10 to
        10 V on the simulated card), which keeps it until the next write."""
        self._library.DA_WriteChannelVoltage(
            self.id, check.int32(channel, "channel"), check.real(voltage, "voltage"))

    def read_pin(self, pin: int) -> int:
        """``TTL_ReadBit``: a digital pin's state, 0 low, otherwise high."""
        state = ctypes.c_int32(0)
        self._library.TTL_ReadBit(self.id, check.int32(pin, "pin"), ctypes.byref(state))
        return state.value

    def write_pin(self, pin: int, state: int) -> None:
        """``TTL_WriteBit``: drives a digital pin, 0 low, any other value high
        (error 16 on the simulated card for a pin whose direction is fixed)."""
        self._library.TTL_WriteBit(
            self.id, check.int32(pin, "pin"), check.int32(state, "state"))

    def set_input_mode(self, channel: int, mode: int, setting1: int = 1) -> None:
        """``AD_SetIEPE``: an analog input's mode, 0 to 3 (InputMode; the
        simulated card gives error 18 for others). The setting is the
        library's; fennoc passes 1 and the simulated card ignores it."""
        self._library.AD_SetIEPE(
            self.id, check.int32(channel, "channel"), check.int32(mode, "mode"), check.int32(setting1, "setting1"))

    def reset_input_modes(self) -> None:
        """``AD_ResetIEPE``: every analog input back to mode 0."""
        self._library.AD_ResetIEPE(self.id)

