#!/usr/bin/env python3
"""gorvish in Python: toggles the digital pins of the first card from the
keyboard. The pin of the last digit pressed is read, inverted and written
back about every 100 ms, and its new state shown on one status line, until
another key is pressed. Works only on pins whose direction the card can
switch.

Keys (read from the terminal in cbreak mode; where standard input is no
terminal, none comes and Ctrl-C ends the program): 0 to 9 toggle that pin;
any other key stops the toggling; ESC ends the program at once (no finish
prompt).

Library calls, in order: GetFirstDevice, GetSerialNumber; then, on every
pass while the last key is a digit, TTL_ReadBit and TTL_WriteBit. A failed
call is reported with its number and the card's description and ends the
program.
"""

import console
import quarnv2

PASS_PAUSE_MS = 100
DIGITS = set("0123456789")


def main():
    try:
        with quarnv2.Card() as card:
            console.write_card_banner(card)
            console.write_line()
            console.write_line()
            console.write_line(" Druecken sie die Tasten 0-9, ")
            console.write_line(" um den DIN-Pin mit dem entsprechenden Index umzuschalten.")
            # \xe4: the a-umlaut of the Windows Latin-1 code page, one byte.
            console.write_line(" Dies funktioniert nur, wenn die Karte das Umschalten der Richtung zul\xe4sst.")
            console.write_line(" (<Ecs> zum beenden).")

            last_key = ""  # a digit keeps toggling its pin
            while True:
                key = console.key_pressed()
                if key is not None:
                    last_key = key
                    if key == console.ESC:
                        return
                console.sleep_ms(PASS_PAUSE_MS)
                if last_key not in DIGITS:
                    continue

                pin = int(last_key)
                state = 1 if card.read_pin(pin) == 0 else 0
                card.write_pin(pin, state)
                # Both state words have four characters, so each line covers the last one.
                console.write(f"\r Kanal: {pin}  Zustand: {'High' if state > 0 else 'Low '}")
    except quarnv2.DeviceError as failure:
        console.show_device_error(failure)  # and the program ends


if __name__ == "__main__":
    console.run(main)
