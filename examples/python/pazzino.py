#!/usr/bin/env python3
"""pazzino in Python: writes 100 voltages to analog output 0 of the first
card, alternately +2.5 V and -2.5 V, 250 ms apart, one library call per
value, and shows each value written on one status line.

Keys: ESC ends the output before the next pair of values (read from the
terminal in cbreak mode; where standard input is no terminal, the 100 values
end it); Ctrl-C ends the program at once. Enter ends the program at the
finish prompt.

Library calls, in order: GetFirstDevice, GetSerialNumber, then
DA_WriteChannelVoltage once per value. A failed call is reported, without
the line that asks for Enter, and ends the program.
"""

import console
import quarnv2

VOLTAGES = (2.5, -2.5)  # a pair, written whole once begun
NUMBER_OF_VALUES = 100
CHANNEL = 0  # analog output 0
PAUSE_MS = 250


def main():
    try:
        with quarnv2.Card() as card:
            console.write_line()
            console.write_serial_number_line(card)  # the banner's second line only
            console.write_line()
            console.write_line(f"Schreibe {NUMBER_OF_VALUES} Werte. (Druecken Sie <ESC> zum Abbrechen.)")
            console.write_line()

            written = 0
            while written < NUMBER_OF_VALUES:
                if console.key_pressed() == console.ESC:
                    console.write_esc_notice()
                    break
                for voltage in VOLTAGES:
                    card.write_voltage(CHANNEL, voltage)
                    written += 1
                    console.write(f"\r  {written}/{NUMBER_OF_VALUES}     Spannung: "
                                  f"{console.format_general(voltage)} Volt")
                    console.sleep_ms(PAUSE_MS)

            # The output keeps the last value written.
            console.write_finish_prompt()
            console.read_line()
    except quarnv2.DeviceError as failure:
        console.show_device_error(failure, prompt=False)  # and the program ends


if __name__ == "__main__":
    console.run(main)
