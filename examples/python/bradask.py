#!/usr/bin/env python3
"""bradask in Python: arms a measurement of analog inputs 0 to 3 of the
first card at 50000 values per second that starts at an external trigger
event, waits for the event, and then shows the running total and the first
voltage of every input's latest block on one status line.

Keys: ESC ends the wait or the acquisition (read from the terminal in cbreak
mode; where standard input is no terminal, the target count ends it); Ctrl-C
ends the program at once, the measurement stopped by the with block. Enter
ends the program at the finish prompt.

Library calls, in order: GetFirstDevice, GetSerialNumber,
AD_AddChannelToList (inputs 0 to 3; the lists are not cleared first),
AD_SetFrequency, ConfigCard (start at the trigger event), ConfigMeasure,
StartMeasure; then in every pass AD_GetNumberOfValues, and once a block is
ready AD_ReadData per input; at the end StopMeasure. A failed call is
reported with its number and the card's description.
"""

import numpy as np

import console
import quarnv2

ANALOG_INPUTS = range(4)
BLOCK_SIZE = 2000  # values per input and read
TARGET_COUNT = 1000000  # values of all inputs together
RATE_HZ = 50000.0
START_AT_TRIGGER = (quarnv2.START_AT_TRIGGER, 0, 0, 0)  # ConfigCard's settings


def main():
    try:
        with quarnv2.Card() as card:
            console.write_card_banner(card)
            card.start_measurement(clear=False, analog=ANALOG_INPUTS, analog_rate=RATE_HZ,
                                   card_settings=START_AT_TRIGGER)

            # One block, which every read overwrites; only element 0 is shown.
            raw = np.zeros(BLOCK_SIZE, np.int32)
            volts = np.zeros(BLOCK_SIZE)
            latest_volts = [0.0] * len(ANALOG_INPUTS)
            console.write_line("Mesung gestartet. Warte auf externes Trggerereignis ( <ESC> =  Abbruch) ...")
            console.write_line()

            total = 0
            try:
                while total < TARGET_COUNT:
                    if console.key_pressed() == console.ESC:
                        console.write_esc_notice()
                        break
                    # Not yet a whole block (before the trigger event, none): poll again at once.
                    if card.analog_ready() < BLOCK_SIZE:
                        continue

                    try:
                        for channel in ANALOG_INPUTS:
                            block = card.read_analog(channel, BLOCK_SIZE, raw=raw, volts=volts)
                            latest_volts[channel] = volts[0]
                            total += len(block.volts)
                    except quarnv2.DeviceError as failure:
                        console.show_device_error(failure)  # the other inputs wait for the next pass

                    console.write(f"\r  {total}/{TARGET_COUNT}     Spannungen: "  # in one write
                                  + "".join(console.format_fixed_two_decimals(v) + "    " for v in latest_volts))
                    console.sleep_ms(1)
            except quarnv2.DeviceError as failure:
                console.show_device_error(failure)  # a failed count query ends the acquisition

            card.stop()
            console.write_finish_prompt()
            console.read_character()
    except quarnv2.DeviceError as failure:
        console.show_device_error(failure)  # and the program ends


if __name__ == "__main__":
    console.run(main)
