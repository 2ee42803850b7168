"""Library calls let other Python threads run while they wait.

The waiting thread polls the card's count, each query taking the card's
query latency. Python is told never to switch threads on its own (a switch
interval of a day), so the second thread can only run while the first has
given the interpreter up: inside a library call. It counts, noting whether
the first thread was inside a call then, and says so through an Event. No
step waits for a time to pass: the first thread polls until the second has
counted (or a bound of polls is spent, which only a library holding the
interpreter spends). The same library loaded so that its calls keep the
interpreter (ctypes.PyDLL) shows that the test sees the difference.
"""

from __future__ import annotations

import pytest

SCRIPT = """
    import ctypes, os, threading
    library = quarnv2.bind(%s(os.environ["QUARNV2_LIBRARY"]))
    state = {"in_call": False, "seen_in_call": None, "counted": 0}
    go, counted = threading.Event(), threading.Event()

    def count():
        go.wait()
        state["seen_in_call"] = state["in_call"]
        while state["counted"] < 1000:
            state["counted"] += 1
        counted.set()

    sys.setswitchinterval(86400.0)
    second = threading.Thread(target=count)
    second.start()
    polls = 0
    with quarnv2.Card(library=library) as card:
        card.start_measurement(analog=[0], analog_rate=1000.0)
        go.set()
        while not counted.is_set() and polls < %d:
            state["in_call"] = True
            card.analog_ready()
            state["in_call"] = False
            polls += 1
    sys.setswitchinterval(0.005)
    second.join()
    print(json.dumps({"counted": state["counted"], "seen_in_call": state["seen_in_call"],
                      "bound_spent": polls >= %d}))
"""


@pytest.mark.parametrize("loaded_by, bound, expected", [
    # A ctypes call gives the interpreter up: the second thread counts inside a call.
    ("ctypes.CDLL", 5000, {"counted": 1000, "seen_in_call": True, "bound_spent": False}),
    # A call that keeps it: the second thread runs only after the polls.
    ("ctypes.PyDLL", 50, {"counted": 1000, "seen_in_call": False, "bound_spent": True}),
])
def test_a_second_thread_runs_while_the_first_waits_in_the_library(run_python, loaded_by: str, bound: int,
                                                                   expected: dict) -> None:
    run = run_python(SCRIPT % (loaded_by, bound, bound), "query_latency 2000")
    assert run.result() == expected
