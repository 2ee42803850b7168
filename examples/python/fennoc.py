#!/usr/bin/env python3
"""fennoc in Python: sets the input mode of the first card's analog inputs
one channel at a time: coupling (DC or AC), reference (single-ended or
differential) and the IEPE sensor supply. Nothing is measured; the screen
only prompts.

Keys (read from the terminal in cbreak mode; where standard input is no
terminal, none comes and Ctrl-C ends the wait): 0 to 9 choose a channel;
then y, x, c or v (either case) its mode, which is set at once; ESC in
either wait ends the dialogue, and Enter the program at the finish prompt.

Library calls, in order: GetFirstDevice, GetSerialNumber; AD_SetIEPE per
chosen mode; at the end AD_ResetIEPE. A failed call is reported with its
number and the card's description; a failed AD_SetIEPE ends the dialogue as
ESC does.
"""

import console
import quarnv2

MODE_SETTING = 1  # AD_SetIEPE's last argument, for every mode
POLL_PAUSE_MS = 100
DIGITS = set("0123456789")
MODES = {  # AD_SetIEPE's mode by its key
    "y": quarnv2.InputMode.DC_SINGLE_ENDED,  # DC, single-ended, IEPE off
    "x": quarnv2.InputMode.DC_DIFFERENTIAL,  # DC, differential, IEPE off
    "c": quarnv2.InputMode.AC_SINGLE_ENDED,  # AC, single-ended, IEPE off
    "v": quarnv2.InputMode.DC_SINGLE_ENDED_IEPE,  # DC, single-ended, IEPE on
}
MODES.update({key.upper(): mode for key, mode in MODES.items()})


def write_channel_prompt():
    console.write_line(" Waehlen Sie einen AD Kanal mit den Tasten 0-9 ")
    console.write_line(" (<Ecs> zum beenden).")


def write_mode_menu():
    console.write_line(" Waehlen Sie einen IEPE Modus:  <y>  DC, Massebezogen, IEPE off ")
    console.write_line("                                <x>  DC, Differenz,    IEPE off")
    console.write_line("                                <c>  AC, Massebezogen, IEPE off")
    console.write_line("                                <v>  DC, Massebezogen, IEPE on")
    console.write_line()


def wait_for_channel_key(last_key):
    """Waits for a digit and gives it, or ESC. The last key read counts once
    the pause after a poll is over, also when that poll found none."""
    while True:
        key = console.key_pressed()
        if key is not None:
            last_key = key
            if key == console.ESC:
                return key
        console.sleep_ms(POLL_PAUSE_MS)
        if last_key in DIGITS:
            return last_key


def wait_for_mode_key_or_esc():
    """Waits for ESC or a mode key and gives it; every other key, digits
    included, is ignored. The first poll comes without a pause."""
    while True:
        key = console.key_pressed()
        if key == console.ESC or key in MODES:
            return key
        console.sleep_ms(POLL_PAUSE_MS)


def main():
    try:
        with quarnv2.Card() as card:
            console.write_card_banner(card)
            console.write_line()
            console.write_line()
            write_channel_prompt()

            # One channel after the other until ESC or a failed AD_SetIEPE.
            key = ""
            while True:
                key = wait_for_channel_key(key)
                if key == console.ESC:
                    break
                channel = int(key)
                write_mode_menu()
                key = wait_for_mode_key_or_esc()
                if key == console.ESC:
                    break
                try:
                    card.set_input_mode(channel, MODES[key], MODE_SETTING)
                except quarnv2.DeviceError as failure:
                    console.show_device_error(failure)
                    break
                console.clear_screen()
                for _ in range(4):
                    console.write_line()
                write_channel_prompt()
                console.write_line()

            card.reset_input_modes()
            console.write_finish_prompt()
            console.read_character()
    except quarnv2.DeviceError as failure:
        console.show_device_error(failure)  # and the program ends


if __name__ == "__main__":
    console.run(main)
