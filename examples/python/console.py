"""The console of the Python examples, written once for all nine: the texts
that several programs share, the report of a failed call, the two number
formats, and the keyboard.

Lines end with CR LF and every piece of output is flushed at once, as in the
C programs. Texts here are 8-bit strings (one character per byte, Latin-1),
so that a description or a serial number goes out with the bytes the
library gave (``library_text``); on a UTF-8 terminal they are shown as the
Windows code page's characters.

Keys come from a terminal only: while ``run`` runs an example, standard
input (when it is a terminal) stays in cbreak mode (no line editing, no
echo, Ctrl-C still interrupts), and ``key_pressed`` takes one key from it
without waiting. Where standard input is no terminal, no key is ever
pressed, as for the C programs. The found settings come back on every way
out: the end, a failed call, Ctrl-C, SIGTERM, SIGHUP and SIGQUIT (which then
end the program as they would have), and while Ctrl-Z holds it stopped. On
Windows the keys come from the console's own queue (msvcrt), whose mode
nothing changes.
"""

import functools
import locale
import math
import os
import signal
import sys
import time

import quarnv2

try:
    import select
    import termios
except ImportError:  # Windows
    import msvcrt
    termios = None

ESC = "\x1b"

# ---- output ----

_utf8_terminal = False  # decided by run()


def _shown(byte):
    try:
        return bytes([byte]).decode("cp1252")
    except UnicodeDecodeError:  # the five bytes the code page leaves undefined
        return chr(byte)


_AS_SHOWN = [_shown(byte) for byte in range(256)]


def _encoded(text):
    data = text.encode("latin-1")
    if not _utf8_terminal:
        return data
    return "".join(_AS_SHOWN[byte] for byte in data).encode("utf-8")


def write(piece):
    """A piece of a status line: written and flushed at once, no line end."""
    sys.stdout.buffer.write(_encoded(piece))
    sys.stdout.buffer.flush()


def write_line(text=""):
    write(text + "\r\n")


# ---- input ----

_terminal = None  # the terminal settings as found, while run() holds standard input
_input = bytearray()  # read from standard input and not yet taken


def _read_more():
    """Reads what standard input has into _input: a line at most from a
    terminal, which reads it with line editing and echo. False at its end."""
    if _terminal is not None:
        termios.tcsetattr(0, termios.TCSANOW, _terminal)
    try:
        while True:
            try:
                chunk = os.read(0, 65536)
                break
            except InterruptedError:
                continue
            except OSError:  # a terminal that hung up
                chunk = b""
                break
    finally:
        if _terminal is not None:
            _use_key_mode()
    _input.extend(chunk)
    return bool(chunk)


def read_line():
    """Reads one whole line and gives it without its line end ("" at the end
    of input)."""
    while b"\n" not in _input:
        if not _read_more():
            line = bytes(_input)
            _input.clear()
            return line.decode("latin-1")
    end = _input.index(b"\n")
    line = bytes(_input[:end])
    del _input[:end + 1]
    return line.rstrip(b"\r").decode("latin-1")


def read_character():
    """Reads one character; on a terminal it comes once Enter is pressed, and
    the rest of the line stays unread."""
    if not _input and not _read_more():
        return ""
    return chr(_input.pop(0))


# ---- keys ----

def _use_key_mode():
    settings = termios.tcgetattr(0)
    settings[3] &= ~(termios.ICANON | termios.ECHO)
    settings[3] |= termios.ISIG  # Ctrl-C still interrupts
    settings[6][termios.VMIN] = 0
    settings[6][termios.VTIME] = 0
    termios.tcsetattr(0, termios.TCSANOW, settings)


def _restore_terminal():
    if _terminal is not None:
        termios.tcsetattr(0, termios.TCSANOW, _terminal)


def _take_typed(wait_seconds):
    if select.select([0], [], [], wait_seconds)[0]:
        _input.extend(os.read(0, 64))


def _escape_sequence_length():
    """The length of the escape sequence at the start of _input, after its
    ESC: "O" and one character, or "[", parameters and a final character."""
    if _input[:1] == b"O":
        return min(2, len(_input))
    end = 1
    while end < len(_input) and not 0x40 <= _input[end] <= 0x7E:
        end += 1
    return min(end + 1, len(_input))


def key_pressed():
    """Takes one key from the terminal without waiting: its character, "\\0"
    for a cursor or function key, None when no key was pressed (and always
    where standard input is no terminal)."""
    if _windows_console:
        return _console_key()
    if _terminal is None:
        return None
    if not _input:
        _take_typed(0)
    if not _input:
        return None
    key = _input.pop(0)
    if key == 0x1B:
        if not _input:
            _take_typed(0.025)  # a terminal sends the rest of a sequence at once
        if _input[:1] in (b"[", b"O"):
            del _input[:_escape_sequence_length()]
            return "\0"
    return chr(key)


_windows_console = False  # keys from the Windows console, while run() runs an example


def _console_key():
    if not msvcrt.kbhit():
        return None
    key = msvcrt.getch()
    if key in (b"\0", b"\xe0"):  # a cursor or function key: its code follows
        msvcrt.getch()
        return "\0"
    return key.decode("latin-1")


def sleep_ms(milliseconds):
    time.sleep(milliseconds / 1000)


def clear_screen():
    """Blanks the screen's first 24 rows of 80 columns and puts the cursor in
    the top-left corner, on a terminal (elsewhere nothing changes)."""
    if not os.isatty(1):
        return
    if termios is None:
        os.system("cls")
    else:
        write("\x1b[H\x1b[2J")


# ---- number formats ----

@functools.lru_cache(maxsize=None)
def decimal_separator():
    """The decimal separator of the environment's locale (LC_ALL, LC_NUMERIC,
    LANG; on Windows the user's regional settings), read once; "." for a
    locale this system does not have."""
    found = locale.setlocale(locale.LC_NUMERIC)
    try:
        locale.setlocale(locale.LC_NUMERIC, "")
        separator = locale.localeconv()["decimal_point"]
    except locale.Error:
        return "."
    finally:
        locale.setlocale(locale.LC_NUMERIC, found)
    # Texts here are bytes as characters: a separator of several bytes stays so.
    return separator.encode("utf-8").decode("latin-1") if separator else "."


def _decimal_digits(value):
    """A finite value's sign, its 15 significant digits (correctly rounded)
    and the power of ten of the first."""
    mantissa, exponent = f"{abs(value):.14e}".split("e")
    return math.copysign(1.0, value) < 0, mantissa.replace(".", ""), int(exponent)


def _non_finite(value):
    return "nan" if math.isnan(value) else ("-inf" if value < 0 else "inf")


def format_fixed_two_decimals(value, separator=None):
    """Two decimals but no more than four significant digits, halves away
    from zero; from 10000 on the four digits with an exponent:
    1.2349 -> 1.23, -0.004 -> 0.00, 1234.56 -> 1235.00, 12345.6 -> 1.235E04."""
    separator = decimal_separator() if separator is None else separator
    if not math.isfinite(value):
        return _non_finite(value)
    negative, digits, exponent = _decimal_digits(value)
    zero = "0" + separator + "00"
    place = max(exponent - 3, -2)  # the power of ten rounded at
    kept = exponent - place + 1  # at most four digits
    rounded = 0
    if kept >= 0:
        rounded = int(digits[:kept] or "0") + (digits[kept] >= "5")
    if rounded == 0:
        return zero
    sign = "-" if negative else ""
    power = len(str(rounded)) - 1 + place
    if power >= 4:
        significant = str(rounded).rstrip("0")
        fraction = separator + significant[1:] if len(significant) > 1 else ""
        return f"{sign}{significant[0]}{fraction}E{power:02d}"
    hundredths = rounded * 10 ** (place + 2)
    return f"{sign}{hundredths // 100}{separator}{hundredths % 100:02d}"


def volts_text(volts):
    """The latest volts as a streaming status line shows them, each with two
    decimals and a blank after it."""
    return "".join(format_fixed_two_decimals(voltage) + " " for voltage in volts)


def counts_text(counts):
    """The latest counter values as a streaming status line shows them."""
    return "".join(f"{count} " for count in counts)


def format_general(value, separator=None):
    """15 significant digits without trailing zeros, positional from 0.0001
    to below 1E15, otherwise with an exponent: 0.0001 -> 0.0001, 0.00005 ->
    5E-5, -2.5 -> -2.5, 0 -> 0."""
    separator = decimal_separator() if separator is None else separator
    if not math.isfinite(value):
        return _non_finite(value)
    negative, digits, exponent = _decimal_digits(value)
    significant = digits.rstrip("0")
    if not significant:
        return "0"
    sign = "-" if negative else ""
    if -4 <= exponent < 15:
        if exponent < 0:
            return sign + "0" + separator + "0" * (-exponent - 1) + significant
        whole = significant[:exponent + 1].ljust(exponent + 1, "0")
        fraction = significant[exponent + 1:]
        return sign + whole + (separator + fraction if fraction else "")
    fraction = separator + significant[1:] if len(significant) > 1 else ""
    return f"{sign}{significant[0]}{fraction}E{exponent}"


# ---- the texts several programs share ----

def library_text(text):
    """A text of the library (a serial number, a name, a description) as the
    bytes it came as, which quarnv2 gave decoded (undecodable bytes kept by
    "surrogateescape")."""
    data = text.encode(quarnv2.errors.TEXT_ENCODING, "surrogateescape")
    return data.decode("latin-1")


_failed = False  # a failed call was reported: the exit status is 1


def write_card_banner(card):
    write_line("Verwende Karte mit ID 0.")
    write_serial_number_line(card)


def write_serial_number_line(card):
    write_line("Serial Number : " + library_text(card.serial_number()))


def write_esc_notice():
    write_line("Sie haben <ESC> gedrueckt.")


def write_finish_prompt():
    write("\r\n\r\n")
    write_line("Fertig. (Bitte <Enter> druecken...)")


def show_device_error(failure, prompt=True):
    """Reports a failed call (a quarnv2.DeviceError) as the C programs do: its
    error number and the card's description, then a wait for Enter (with the
    line that asks for it unless ``prompt`` is false)."""
    global _failed
    _failed = True
    write_line(f"Fehlernummer:  {failure.error}")
    write_line("Beschreibung: " + library_text(failure.description))
    if prompt:
        write_line("(Bitte <Enter> druecken...)")
    read_line()


def record_failure():
    """The run could not do its job, without a failed call: exit status 1."""
    global _failed
    _failed = True


# ---- the run ----

class _EndedBySignal(BaseException):
    def __init__(self, number):
        super().__init__(number)
        self.number = number


def _end_by_signal(number, frame):
    raise _EndedBySignal(number)


def _suspend(number, frame):
    # Ctrl-Z: the shell gets the terminal as found while the program is
    # stopped, and the program its mode back when it goes on.
    _restore_terminal()
    signal.signal(signal.SIGTSTP, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGTSTP)
    signal.signal(signal.SIGTSTP, _suspend)
    _use_key_mode()


def _locale_is_utf8():
    name = next((os.environ[variable] for variable in ("LC_ALL", "LC_CTYPE", "LANG")
                 if os.environ.get(variable)), "")
    return "utf-8" in name.lower() or "utf8" in name.lower()


def run(main):
    """Runs an example's main function and ends the process with its exit
    status: 1 when a failed call was reported, 0 otherwise; 2 when the
    library cannot be loaded or the console fails. Holds the terminal in
    cbreak mode meanwhile, and gives it back as found on every way out."""
    global _terminal, _utf8_terminal, _windows_console
    _utf8_terminal = termios is not None and os.isatty(1) and _locale_is_utf8()
    decimal_separator()  # read once, at the start
    signal_number = None
    # These end the program through its with blocks too, which stop the
    # measurement.
    for name in ("SIGTERM", "SIGHUP", "SIGQUIT"):
        number = getattr(signal, name, None)
        if number is not None and signal.getsignal(number) is not signal.SIG_IGN:  # under nohup: kept so
            signal.signal(number, _end_by_signal)
    if os.isatty(0) and termios is None:
        _windows_console = True
    elif os.isatty(0):
        _terminal = termios.tcgetattr(0)
        signal.signal(signal.SIGTSTP, _suspend)
        _use_key_mode()
    try:
        main()
        status = 1 if _failed else 0
    except KeyboardInterrupt:
        signal_number = signal.SIGINT
    except _EndedBySignal as ended:
        signal_number = ended.number
    except OSError as error:
        # The library not found (quarnv2.LibraryNotFoundError), or a console
        # read or write that failed.
        sys.stderr.write(f"{os.path.basename(sys.argv[0])}: {error}\n")
        status = 2
    finally:
        _restore_terminal()
    if signal_number is not None:
        # Ended as the signal would have ended it, now that the measurement
        # was stopped and the terminal given back.
        signal.signal(signal_number, signal.SIG_DFL)
        os.kill(os.getpid(), signal_number)
    sys.exit(status)
