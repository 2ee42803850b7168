#!/usr/bin/env python3
"""heltrum in Python: opens the card whose serial number the user types,
shows its name, and takes 2500 single voltage readings of analog input 0,
one library call per value, each shown on one status line.

Keys: the serial number and Enter at the prompt; ESC ends the readings (read
from the terminal in cbreak mode; where standard input is no terminal, the
2500 readings end them); Ctrl-C ends the program at once. Enter ends the
program at the finish prompt.

Library calls, in order: GetCardIDBySerial, GetCardName, then
AD_ReadSingleVoltage once per reading. A failed call is reported with its
number and the card's description and ends the program.
"""

import console
import quarnv2

NUMBER_OF_READINGS = 2500
CHANNEL = 0  # analog input 0
READ_SETTINGS = (0, 0, 1)  # AD_ReadSingleVoltage's three settings
PAUSE_MS = 1


def main():
    console.write("Geben Sie die Seriennummer der gewuenschten Karte an: ")
    serial = console.read_line()  # as typed: blanks and bytes untouched
    try:
        with quarnv2.Card(serial.encode("latin-1")) as card:
            console.write_line()
            console.write_line("Name : " + console.library_text(card.card_name()))
            console.write_line()
            console.write_line(f"Lese {NUMBER_OF_READINGS} Werte. (Druecken Sie <ESC> zum Abbrechen.)")
            console.write_line()

            readings = 0
            while readings < NUMBER_OF_READINGS:
                if console.key_pressed() == console.ESC:
                    console.write_esc_notice()
                    break
                voltage = card.read_voltage(CHANNEL, *READ_SETTINGS)
                readings += 1
                console.write(f"\r  {readings}/{NUMBER_OF_READINGS}     Spannung: "
                              f"{console.format_general(voltage)} Volt")
                console.sleep_ms(PAUSE_MS)

            console.write_finish_prompt()
            console.read_line()
    except quarnv2.DeviceError as failure:
        console.show_device_error(failure)  # and the program ends


if __name__ == "__main__":
    console.run(main)
