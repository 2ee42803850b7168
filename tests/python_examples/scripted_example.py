"""Runs a Python example as the scenario tests run a C program's scripted
twin (build/tests/scripted/<name>): the example's console gets its keys from
QUARNTEST_KEYS instead of a terminal, and its pauses and screen clearing are
written to the card's call trace (QUARNSIM_TRACE) instead of being carried
out, in order with the library calls and in the twin's words. Everything
else, standard input and output included, is the example's own.

    scripted_example.py <example.py>

QUARNTEST_KEYS holds the script, words separated by blanks, as for the twin:
  @N        the events that follow arrive just before the N-th keyboard poll
  key:C     a key press and its release, C the character code (27 is ESC)
  down:C    a key press alone;  up:C  a key release alone
  mouse     an event that is not a key
  limit:N   after N polls the example is ended with exit status 3
  log:reads every wait for input is noted in the trace, ReadLine() for a
            line, ReadCharacter() for a character
Each poll takes one event, as the C programs' KeyPressed does: a key press
gives its character; anything else discards what is pending and gives none.
"""

import collections
import os
import runpy
import sys


class KeyScript:
    def __init__(self, words, trace):
        self.arrivals = collections.defaultdict(list)
        self.pending = collections.deque()
        self.polls = 0
        self.poll_limit = 1000000
        self.log_reads = False
        self.trace = trace
        poll = 1
        for word in words.split():
            if word.startswith("@"):
                poll = int(word[1:])
            elif word.startswith("limit:"):
                self.poll_limit = int(word[6:])
            elif word == "log:reads":
                self.log_reads = True
            elif word == "mouse":
                self.arrivals[poll].append((False, False, "\0"))
            else:
                kind, _, code = word.partition(":")
                if kind not in ("key", "down", "up"):
                    sys.exit(f"QUARNTEST_KEYS: unknown word {word}")
                character = chr(int(code) % 256)
                if kind in ("key", "down"):
                    self.arrivals[poll].append((True, True, character))
                if kind in ("key", "up"):
                    self.arrivals[poll].append((True, False, character))

    def key_pressed(self):
        self.polls += 1
        if self.polls > self.poll_limit:
            sys.stderr.write(f"QUARNTEST_KEYS: limit of {self.poll_limit} polls reached\n")
            os._exit(3)
        self.pending.extend(self.arrivals.pop(self.polls, []))
        if not self.pending:
            return None
        is_key, down, character = self.pending.popleft()
        if is_key and down:
            return character
        self.pending.clear()
        return None

    def note(self, line):
        self.trace.write(line.encode("latin-1") + b"\n")


def main():
    example = os.path.abspath(sys.argv[1])
    sys.path.insert(0, os.path.dirname(example))
    import console

    trace = open(os.environ["QUARNSIM_TRACE"], "ab", buffering=0)
    script = KeyScript(os.environ.get("QUARNTEST_KEYS", ""), trace)
    console.key_pressed = script.key_pressed
    console.sleep_ms = lambda milliseconds: script.note(f"Sleep({milliseconds})")

    def clear_screen():
        script.note("FillConsoleOutputCharacterA(' ', 1920)")
        script.note("SetConsoleCursorPosition(0, 0)")
    console.clear_screen = clear_screen

    if script.log_reads:
        read_line, read_character = console.read_line, console.read_character

        def logged_read_line():
            script.note("ReadLine()")
            return read_line()

        def logged_read_character():
            script.note("ReadCharacter()")
            return read_character()
        console.read_line, console.read_character = logged_read_line, logged_read_character

    sys.argv = [example]
    runpy.run_path(example, run_name="__main__")


if __name__ == "__main__":
    main()
