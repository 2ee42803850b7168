"""The Python package's figures, each measured side by side with C in one run
(scripts/bench runs it with Debian's python3):

1. Reads into numpy: the processor time per value of a streaming program's reads (a
   count query and a whole block per input, into arrays allocated once),
   Python through quarnv2 against C (stream_reads.c, built with the
   benchmarks), for bradask's blocks (2000 values of each of 4 inputs at
   50000 per second) and for the largest block the card delivers in one
   read (its buffer's 1048576 values, at 200000 per second). The card's
   virtual clock moves on so that every pass finds its blocks ready, as at
   the rate (for the largest block the card holds two of them, as a read
   of a whole buffer's values would overrun a card that holds one). From
   the two times per pass, the fixed cost of one call from Python.
2. Share of a core: the Python examples bradask (4 x 50000 values a second,
   the trigger at once) and trambo (its 1000 values a second) while they
   stream on a pseudo-terminal against the realistic card, beside the C
   programs the same way: the processor time from the first status line on,
   over 4 s of bradask's 5 and 8 s of trambo's 10.

    python_bench.py <build folder> [rounds]

Each figure is measured in every round, C and Python in turn, and printed
as the median with the lowest and highest of the rounds.
"""

import os
import pty
import select
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
GOAL_LARGEST_BLOCK_RATIO = 1.2
GOAL_SHARE_OF_A_CORE = 0.05

# inputs, block, rate, passes, more settings: bradask's pattern, and one
# input's largest block at the highest rate.
PATTERNS = [
    ("bradask's blocks, 4 x 2000 values", 4, 2000, 50000.0, 20000, ""),
    ("the largest block, 1 x 1048576 values", 1, 1048576, 200000.0, 100, ";buffer 2097152"),
]


def clock_step_us(inputs, block, rate):
    """The card time per call that brings one block per input in each pass
    of a count query and a read per input."""
    return round(block / rate / (inputs + 1) * 1e6)


def python_reads(inputs, block, rate, passes):
    """The Python side of the reads (run in a process of its own)."""
    import numpy as np

    import quarnv2
    raw = np.zeros(block, np.int32)
    volts = np.zeros(block)
    with quarnv2.Card() as card:
        card.start_measurement(analog=range(inputs), analog_rate=rate)
        for _ in range(inputs + 1):  # one pass's worth of card time ahead, as the C side
            card.serial_number()
        start = time.process_time()  # as the C side: processor time
        for _ in range(passes):
            if card.analog_ready() < block:
                sys.exit("no block ready")
            for channel in range(inputs):
                if len(card.read_analog(channel, block, raw=raw, volts=volts).volts) != block:
                    sys.exit("a short read")
        seconds = time.process_time() - start
        card.stop()
    print(f"{seconds * 1e9 / (passes * inputs * block):.6f}")


def environment(build, settings):
    env = dict(os.environ, QUARNSIM=settings, QUARNV2_LIBRARY=str(build / "lib" / "libquarnv2dll.so"),
               PYTHONPATH=os.pathsep.join([str(SOURCE_DIR / "python"), str(SOURCE_DIR / "examples" / "python")]),
               PYTHONDONTWRITEBYTECODE="1")
    env.pop("QUARNSIM_SETTINGS", None)
    env.pop("QUARNSIM_TRACE", None)
    return env


def nanoseconds_per_value(command, env):
    finished = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
    if finished.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))}: {finished.stderr.strip()}")
    return float(finished.stdout)


def spread(values, unit="", scale=1.0, digits=3):
    values = [value * scale for value in values]
    return (f"{statistics.median(values):.{digits}g}{unit} "
            f"({min(values):.{digits}g} to {max(values):.{digits}g})")


def measure_reads(build, rounds):
    print("Reads into arrays, per value (the median of the rounds, lowest to highest):")
    results = []
    for name, inputs, block, rate, passes, settings in PATTERNS:
        env = environment(build, f"clock virtual {clock_step_us(inputs, block, rate)}{settings}")
        arguments = [str(inputs), str(block), str(rate), str(passes)]
        c_times, python_times = [], []
        for _ in range(rounds):
            c_times.append(nanoseconds_per_value([str(build / "bench" / "stream_reads")] + arguments, env))
            python_times.append(nanoseconds_per_value([sys.executable, __file__, "--reads"] + arguments, env))
        ratios = [p / c for p, c in zip(python_times, c_times)]
        calls = inputs + 1
        per_call_us = [(p - c) * inputs * block / calls / 1000 for p, c in zip(python_times, c_times)]
        print(f"  {name}: C {spread(c_times, ' ns')}, Python {spread(python_times, ' ns')}: "
              f"{spread(ratios, ' times')} C; Python's cost per call beyond C's {spread(per_call_us, ' us', digits=2)}")
        results.append((name, ratios))
    largest = statistics.median(results[-1][1])
    print(f"  goal: the largest block at most {GOAL_LARGEST_BLOCK_RATIO} times C: "
          f"{'met' if largest <= GOAL_LARGEST_BLOCK_RATIO else 'MISSED'} ({largest:.3f})")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def share_of_a_core(command, env, seconds):
    """The CPU share of a program on a pseudo-terminal from its first status
    line (a carriage return) on, over the seconds given."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execve(command[0], command, env)
        finally:
            os._exit(127)  # never the benchmark's own code in the child
    output = b""
    deadline = time.monotonic() + 30
    while b"\r  " not in output:
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            sys.exit(f"{command[-1]} never wrote a status line: {output[-300:]!r}")
        if select.select([master], [], [], 0.1)[0]:
            try:
                output += os.read(master, 65536)
            except OSError:  # EIO: the program has ended
                sys.exit(f"{command[-1]} ended before its first status line: {output[-300:]!r}")
    before, start = cpu_seconds(pid), time.monotonic()
    while time.monotonic() - start < seconds:  # keep its terminal read
        if select.select([master], [], [], 0.1)[0]:
            os.read(master, 65536)
    share = (cpu_seconds(pid) - before) / (time.monotonic() - start)
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(master)
    return share


def measure_shares(build, rounds):
    print("Share of a core while streaming, from the first status line on "
          "(the median of the rounds, lowest to highest):")
    # bradask's trigger at once: 4 x 50000 values a second from the start.
    subjects = [("bradask, 4 x 50000 values a second, over 4 s", "bradask", "trigger after 0", 4.0),
                ("trambo, 1000 values a second, over 8 s", "trambo", "clock real", 8.0)]
    worst = 0.0
    for name, program, settings, seconds in subjects:
        env = dict(environment(build, settings), LC_ALL="C.UTF-8")
        c_shares, python_shares = [], []
        for _ in range(rounds):
            c_shares.append(share_of_a_core([str(build / "bin" / program)], env, seconds))
            python_shares.append(share_of_a_core(
                [sys.executable, str(SOURCE_DIR / "examples" / "python" / f"{program}.py")], env, seconds))
        worst = max(worst, statistics.median(python_shares))
        print(f"  {name}: C {spread(c_shares, ' %', 100, 2)}, Python {spread(python_shares, ' %', 100, 2)}")
    print(f"  goal: Python below {GOAL_SHARE_OF_A_CORE:.0%} of a core: "
          f"{'met' if worst < GOAL_SHARE_OF_A_CORE else 'MISSED'} ({worst:.2%})")


def main(arguments):
    if arguments[:1] == ["--reads"]:
        inputs, block, rate, passes = arguments[1:]
        python_reads(int(inputs), int(block), float(rate), int(passes))
        return
    build = Path(arguments[0]).resolve()
    rounds = int(arguments[1]) if len(arguments) > 1 else 5
    measure_reads(build, rounds)
    measure_shares(build, rounds)


if __name__ == "__main__":
    main(sys.argv[1:])
