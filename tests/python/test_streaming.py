"""Streaming into numpy arrays: the values a measurement reads are, value for
value, what the scripted signals make, across blocks that the card delivers
short, with counters and TTL, in the caller's arrays without a copy; an
array that cannot take what is asked is refused before the call."""

from __future__ import annotations

import pytest

OPENED = ["GetFirstDevice() = 0"]
STREAMED = """
    raw, volts = np.zeros(100, np.int32), np.zeros(100)
    counts, words = np.zeros(100, np.int32), np.zeros(100, np.uint32)
    got = {"input0": [], "raw0": [], "input1": [], "counter0": [], "ttl": [], "in_place": []}
    with quarnv2.Card() as card:
        card.start_measurement(analog=[0, 1], analog_rate=1000.0, counters=[0], counter_rate=1000.0,
                               ttl=range(8))
        for _ in range(6):
            assert card.analog_ready() == 100
            block = card.read_analog(0, 100, raw=raw, volts=volts)
            got["input0"] += block.volts.tolist()
            got["raw0"] += block.raw.tolist()
            got["in_place"].append(block.volts.base is volts and block.raw.base is raw)
            got["input1"].append(card.read_analog(1, 100, raw=raw, volts=volts).volts.tolist())
            assert card.counter_ready() == 100
            got["counter0"].append(card.read_counter(0, out=counts).tolist())
            ttl = card.read_ttl(len(block.volts), out=words)
            got["ttl"].append(ttl.tolist())
            got["in_place"].append(ttl.base is words)
    print(json.dumps(got))
"""


def test_analog_counter_and_ttl_values_across_short_blocks(run_python) -> None:
    # Each input's reads are counted on their own: a block delivered short
    # (60, 37) on both inputs, and the next block goes on from there.
    delivered = [100, 60, 100, 100, 37, 100]
    settings = ("clock virtual;analog 0 index;analog 1 sequence 1.5 -2.25 0.5;counter 0 sequence 10 20 30;"
                "ttl sequence 5 6 7;ready AD 100;ready CT 100;deliver AD "
                + " ".join(f"{count} {count}" for count in delivered))
    got = run_python(STREAMED, settings).result()
    total = sum(delivered)
    assert got["input0"] == [float(value) for value in range(total)]
    assert got["raw0"] == list(range(total))
    assert got["input1"] == [[volts] * count for volts, count in zip([1.5, -2.25, 0.5, 0.5, 0.5, 0.5], delivered)]
    assert got["counter0"] == [[value] * 100 for value in [10, 20, 30, 30, 30, 30]]
    assert got["ttl"] == [[word] * count for word, count in zip([5, 6, 7, 7, 7, 7], delivered)]
    assert got["in_place"] == [True] * 12


def test_the_calls_of_a_streaming_loop(run_python) -> None:
    delivered = [100, 60, 100, 100, 37, 100]
    settings = ("clock virtual;analog 0 index;ready AD 100;ready CT 100;deliver AD "
                + " ".join(f"{count} {count}" for count in delivered))
    run = run_python(STREAMED, settings)
    passes = []
    for count in delivered:
        passes += ["AD_GetNumberOfValues(0, &) = 0 [100]",
                   f"AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [{count}]",
                   f"AD_ReadData(0, 1, &, &, &100, 0, 0) = 0 [{count}]",
                   "CT_GetNumberOfValues(0, &) = 0 [100]",
                   "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]",
                   f"TTL_ReadData(0, &, &{count}, 0, 0) = 0 [{count}]"]
    set_up = ["ClearAllChannelLists(0) = 0", "AD_AddChannelToList(0, 0, 0, 0, 1) = 0",
              "AD_AddChannelToList(0, 1, 0, 0, 1) = 0", "CT_AddChannelToList(0, 0, 1) = 0",
              "CT_FrequencyCounter(0, 0, 0, 0, 0) = 0"]
    set_up += [f"TTL_AddChannelToList(0, {line}, 1, 0) = 0" for line in range(8)]
    set_up += ["AD_SetFrequency(0, 1000) = 0", "CT_SetFrequency(0, 1000) = 0", "ConfigMeasure(0) = 0",
               "StartMeasure(0) = 0"]
    # The measurement stops on the way out of the with block.
    assert run.journal == OPENED + set_up + passes + ["StopMeasure(0) = 0"]


def test_streaming_mode_interleaves_the_inputs_in_one_read(run_python) -> None:
    got = run_python("""
        scans = np.zeros((200, 2))  # a scan a row
        with quarnv2.Card() as card:
            card.start_measurement(clear=False, analog=[0, 1], analog_rate=50000.0,
                                   card_settings=(quarnv2.START_AT_ONCE, 0, 0, 0), streaming=True)
            blocks = []
            for _ in range(2):
                block = card.read_analog(0, volts=scans)
                blocks.append([len(block.volts), block.volts.base is scans, scans[:, 0].tolist(),
                               scans[:, 1].tolist()])
        print(json.dumps(blocks))
        """, "clock virtual;analog 0 index;analog 1 sequence 1.5 -2.25;ready AD 400").result()
    assert got == [[400, True, [float(value) for value in range(200)], [1.5] * 200],
                   [400, True, [float(value) for value in range(200, 400)], [-2.25] * 200]]


def test_the_largest_block_in_one_read(run_python) -> None:
    # The card holds 1048576 values per channel: so much comes in one read, and no more.
    got = run_python("""
        largest = 1048576
        raw, volts = np.empty(largest, np.int32), np.empty(largest)
        with quarnv2.Card() as card:
            card.start_measurement(analog=[0], analog_rate=200000.0)
            results = []
            for _ in range(2):
                block = card.read_analog(0, raw=raw, volts=volts)
                results.append([len(block.volts), bool((block.volts == np.arange(len(results) * largest,
                                (len(results) + 1) * largest)).all()), bool((block.raw == block.volts).all())])
            try:
                card.read_analog(0, largest + 1)
            except quarnv2.DeviceError as error:
                results.append([error.function, error.error])
        print(json.dumps(results))
        """, "clock virtual;analog 0 index;ready AD 1048576").result()
    assert got == [[1048576, True, True], [1048576, True, True], ["AD_ReadData", 9]]


# The read, the array handed over, and what is said before the library is called.
REFUSED = [
    ("card.read_analog(0, 100, raw=np.zeros(100, np.int32), volts=guarded[:99])",
     "ValueError", "volts holds 99 values, fewer than the 100 asked for"),
    ("card.read_analog(0, 100, raw=guarded_raw[:50], volts=np.zeros(100))",
     "ValueError", "raw holds 50 values, fewer than the 100 asked for"),
    ("card.read_counter(0, 100, out=guarded_counts[:10])",
     "ValueError", "out holds 10 values, fewer than the 100 asked for"),
    ("card.read_ttl(100, out=guarded_words[:99])", "ValueError", "out holds 99 values, fewer than the 100 asked for"),
    ("card.read_spectrum(0, out=guarded[:100], capacity=513)",
     "ValueError", "out holds 100 values, fewer than the 513 asked for"),
    ("card.read_analog(0, volts=np.zeros(100, np.float32))", "TypeError", "volts: dtype float32, the library writes float64"),
    ("card.read_analog(0, raw=np.zeros(100, np.int64))", "TypeError", "raw: dtype int64, the library writes int32"),
    ("card.read_analog(0, volts=np.zeros(100, '>f8'))", "TypeError", "volts: dtype >f8, the library writes float64"),
    ("card.read_ttl(out=np.zeros(100, np.int32))", "TypeError", "out: dtype int32, the library writes uint32"),
    ("card.read_counter(0, out=np.zeros(100, np.uint32))", "TypeError", "out: dtype uint32, the library writes int32"),
    ("card.read_analog(0, 50, volts=guarded[::2])",
     "ValueError", "volts: not C-contiguous; the library writes consecutive values"),
    ("card.read_analog(0, 100, volts=read_only)", "ValueError", "volts: read-only"),
    ("card.read_counter(0, out=[0] * 100)", "TypeError", "out: a numpy array, not list"),
    ("card.read_analog(0, 2**32)", "ValueError", "count 4294967296 is not between 0 and 4294967295"),
    ("card.read_ttl(-1)", "ValueError", "count -1 is not between 0 and 4294967295"),
    ("card.read_analog(2**31, 1)", "OverflowError", "channel 2147483648 does not fit a 32-bit signed argument"),
    ("card.read_analog(0)", "TypeError", "read_analog needs a count or an array to fill"),
]


@pytest.mark.parametrize("read, kind, message", REFUSED, ids=[case[0] for case in REFUSED])
def test_an_array_that_cannot_take_the_values_is_refused_before_the_call(run_python, read: str, kind: str,
                                                                         message: str) -> None:
    run = run_python("""
        guarded, guarded_raw = np.full(200, 7.0), np.full(200, 7, np.int32)
        guarded_counts, guarded_words = np.full(200, 7, np.int32), np.full(200, 7, np.uint32)
        read_only = np.zeros(100)
        read_only.flags.writeable = False
        with quarnv2.Card() as card:
            card.start_measurement(analog=[0], analog_rate=1000.0, counters=[0], ttl=[0],
                                   spectrum=quarnv2.SPECTRUM_ENTRY_SETTINGS)
            try:
                %s
                outcome = ["no error"]
            except Exception as error:
                outcome = [type(error).__name__, str(error)]
        untouched = all((array == 7).all() for array in (guarded, guarded_raw, guarded_counts, guarded_words))
        print(json.dumps(outcome + [untouched]))
        """ % read, "clock virtual;analog 0 index;ready AD 1000;ready CT 1000;spectrum values 1 2 3")
    assert run.result() == [kind, message, True]
    # No read reached the library.
    assert run.journal[-3:] == ["ConfigMeasure(0) = 0", "StartMeasure(0) = 0", "StopMeasure(0) = 0"]
    assert not any("ReadData" in call for call in run.journal)


def test_the_spectrum_into_an_array_of_the_callers(run_python) -> None:
    run = run_python("""
        spectrum = np.full(10, -1.0)
        with quarnv2.Card() as card:
            setup = card.start_measurement(analog=[0], analog_rate=5000.0, spectrum=quarnv2.SPECTRUM_ENTRY_SETTINGS)
            whole = card.read_spectrum(setup.spectrum_entry)
            part = card.read_spectrum(0, out=spectrum, capacity=5)
            print(json.dumps([type(setup).__name__, setup.spectrum_entry, whole.tolist(), part.tolist(),
                              part.base is spectrum, spectrum.tolist()]))
        """, "clock virtual;spectrum values 0.5 2.5 0.25")
    kind, entry, whole, part, in_place, spectrum = run.result()
    assert (kind, entry) == ("MeasurementSetup", 0)
    assert whole == [0.5, 2.5, 0.25] + [0.0] * 510  # positions 0 to 512
    assert (part, in_place, spectrum) == ([0.5, 2.5, 0.25, 0.0, 0.0], True, [0.5, 2.5, 0.25, 0.0, 0.0] + [-1.0] * 5)
    assert run.journal[-3:] == ["Realtime_FFT_ReadData(0, 0, &, &4096) = 0 [513]",
                                "Realtime_FFT_ReadData(0, 0, &, &5) = 0 [5]", "StopMeasure(0) = 0"]


def test_single_values_outputs_pins_and_input_modes(run_python) -> None:
    run = run_python("""
        with quarnv2.Card() as card:
            got = [card.read_voltage(0), card.read_voltage(0)]
            card.write_voltage(0, 2.5)
            got.append(card.read_voltage(15))  # output 0 is wired back to input 15
            got.append(card.read_pin(3))
            card.write_pin(3, 1)
            got.append(card.read_pin(3))
            card.set_input_mode(2, quarnv2.InputMode.AC_SINGLE_ENDED)  # AC coupling: no DC part
            got.append(card.read_voltage(2))
            card.reset_input_modes()
            got.append(card.read_voltage(2))
            try:
                card.write_pin(15, 1)
            except quarnv2.DeviceError as error:
                got.append([error.function, error.error])
        print(json.dumps(got))
        """, "clock virtual;analog 0 sequence 1.25 -0.5;analog 2 constant 1.5")
    assert run.result() == [1.25, -0.5, 2.5, 0, 1, 0.0, 1.5, ["TTL_WriteBit", 16]]
    assert run.journal[:-1] == OPENED + [
        "AD_ReadSingleVoltage(0, 0, 0, 0, 1, &) = 0 [1.25]",
        "AD_ReadSingleVoltage(0, 0, 0, 0, 1, &) = 0 [-0.5]",
        "DA_WriteChannelVoltage(0, 0, 2.5) = 0",
        "AD_ReadSingleVoltage(0, 15, 0, 0, 1, &) = 0 [2.5]",
        "TTL_ReadBit(0, 3, &) = 0 [0]",
        "TTL_WriteBit(0, 3, 1) = 0",
        "TTL_ReadBit(0, 3, &) = 0 [1]",
        "AD_SetIEPE(0, 2, 2, 1) = 0",
        "AD_ReadSingleVoltage(0, 2, 0, 0, 1, &) = 0 [0]",
        "AD_ResetIEPE(0) = 0",
        "AD_ReadSingleVoltage(0, 2, 0, 0, 1, &) = 0 [1.5]",
        "TTL_WriteBit(0, 15, 1) = 16",
    ]
    assert run.journal[-1].startswith("GetErrorDescription(0, 16, &) = 0 [")
