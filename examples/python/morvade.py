#!/usr/bin/env python3
"""morvade in Python: streams analog inputs 0 and 1 and TTL lines 0 to 7 of
the first card at 1000 values per second, reads the TTL data behind every
analog block, and shows the running total and the first value of every block
on one status line.

Keys: ESC ends the acquisition (read from the terminal in cbreak mode; where
standard input is no terminal, the target count ends it); Ctrl-C ends the
program at once, the measurement stopped by the with block. Enter ends the
program at the finish prompt.

Library calls, in order: GetFirstDevice, GetSerialNumber,
ClearAllChannelLists, AD_AddChannelToList (inputs 0 and 1),
TTL_AddChannelToList (lines 0 to 7), AD_SetFrequency, ConfigMeasure,
StartMeasure; then in every pass AD_GetNumberOfValues, and once a block is
ready AD_ReadData per input and TTL_ReadData; at the end StopMeasure. A
failed call is reported with its number and the card's description.
"""

import numpy as np

import console
import quarnv2

ANALOG_INPUTS = range(2)
TTL_LINES = range(8)
BLOCK_SIZE = 100  # values per channel and read
TARGET_COUNT = 10000  # values per analog input: ten seconds
RATE_HZ = 1000.0


def main():
    # One block of each kind, which every read of that kind overwrites; only
    # element 0 is shown.
    raw = np.zeros(BLOCK_SIZE, np.int32)
    volts = np.zeros(BLOCK_SIZE)
    ttl = np.zeros(BLOCK_SIZE, np.uint32)
    latest_volts = [0.0] * len(ANALOG_INPUTS)

    try:
        with quarnv2.Card() as card:
            console.write_card_banner(card)
            console.write_line()
            card.start_measurement(analog=ANALOG_INPUTS, ttl=TTL_LINES, analog_rate=RATE_HZ)

            analog_total = 0
            # The status line formats the latest values when a block comes, not in
            # every pass, and goes out in one write.
            shown_volts = console.volts_text(latest_volts)
            try:
                while analog_total < TARGET_COUNT:
                    if console.key_pressed() == console.ESC:
                        console.write_esc_notice()
                        break

                    ready = card.analog_ready()
                    if ready >= BLOCK_SIZE:
                        read_count = BLOCK_SIZE  # then as each read leaves it
                        try:
                            for channel in ANALOG_INPUTS:
                                read_count = len(card.read_analog(channel, read_count, raw=raw, volts=volts).volts)
                                latest_volts[channel] = volts[0]
                        except quarnv2.DeviceError as failure:
                            console.show_device_error(failure)  # the other input waits for the next pass
                        # The TTL words of the values ready, as many as the block holds.
                        card.read_ttl(min(ready, BLOCK_SIZE), out=ttl)
                        analog_total += read_count
                        shown_volts = console.volts_text(latest_volts)

                    console.write(f"\r  {analog_total} / {TARGET_COUNT},  Volt: {shown_volts}, TTL: {ttl[0]}" + " " * 12)
                    console.sleep_ms(1)
            except quarnv2.DeviceError as failure:
                console.show_device_error(failure)  # a failed count query or TTL read ends the acquisition

            card.stop()
            console.write_finish_prompt()
            console.read_character()
    except quarnv2.DeviceError as failure:
        console.show_device_error(failure)  # and the program ends


if __name__ == "__main__":
    console.run(main)
