#!/usr/bin/env python3
"""trambo in Python: streams analog inputs 0 to 3, counter 0 in frequency
mode and TTL lines 0 to 7 of the first card at 1000 values per second, and
shows the running totals and the first value of every block on one status
line.

Keys: ESC ends the acquisition (read from the terminal in cbreak mode; where
standard input is no terminal, the target count ends it); Ctrl-C ends the
program at once, the measurement stopped by the with block. Enter ends the
program at the finish prompt.

Library calls, in order: GetFirstDevice, GetSerialNumber,
ClearAllChannelLists, AD_AddChannelToList (inputs 0 to 3),
CT_AddChannelToList and CT_FrequencyCounter (counter 0),
TTL_AddChannelToList (lines 0 to 7), AD_SetFrequency, CT_SetFrequency,
ConfigMeasure, StartMeasure; then in every pass AD_GetNumberOfValues,
AD_ReadData per input once a block is ready, CT_GetNumberOfValues,
CT_ReadData once a block is ready, TTL_ReadData; at the end StopMeasure.
A failed call is reported with its number and the card's description.
"""

import numpy as np

import console
import quarnv2

ANALOG_INPUTS = range(4)
COUNTERS = range(1)
TTL_LINES = range(8)
BLOCK_SIZE = 100  # values per channel and read
TARGET_COUNT = 10000  # values per analog input: ten seconds
RATE_HZ = 1000.0  # of the analog inputs and of the counter


def main():
    # One block of each kind, which every read of that kind overwrites; only
    # element 0 is shown.
    raw = np.zeros(BLOCK_SIZE, np.int32)
    volts = np.zeros(BLOCK_SIZE)
    counts = np.zeros(BLOCK_SIZE, np.int32)
    ttl = np.zeros(BLOCK_SIZE, np.uint32)
    latest_volts = [0.0] * len(ANALOG_INPUTS)
    latest_counts = [0] * len(COUNTERS)

    try:
        with quarnv2.Card() as card:
            console.write_card_banner(card)
            console.write_line()
            card.start_measurement(analog=ANALOG_INPUTS, counters=COUNTERS, ttl=TTL_LINES,
                                   analog_rate=RATE_HZ, counter_rate=RATE_HZ)

            analog_total = counter_total = 0
            read_count = 0  # goes from read to read, as the library leaves it
            # The status line formats the latest values when a block comes, not in
            # every pass, and goes out in one write.
            shown_volts, shown_counts = console.volts_text(latest_volts), console.counts_text(latest_counts)
            try:
                while analog_total < TARGET_COUNT:
                    if console.key_pressed() == console.ESC:
                        console.write_esc_notice()
                        break

                    if card.analog_ready() >= BLOCK_SIZE:
                        read_count = BLOCK_SIZE
                        try:
                            for channel in ANALOG_INPUTS:
                                read_count = len(card.read_analog(channel, read_count, raw=raw, volts=volts).volts)
                                latest_volts[channel] = volts[0]
                        except quarnv2.DeviceError as failure:
                            console.show_device_error(failure)  # the other inputs wait for the next pass
                        analog_total += read_count
                        shown_volts = console.volts_text(latest_volts)

                    if card.counter_ready() >= BLOCK_SIZE:
                        read_count = BLOCK_SIZE
                        try:
                            for channel in COUNTERS:
                                read_count = len(card.read_counter(channel, read_count, out=counts))
                                latest_counts[channel] = counts[0]
                        except quarnv2.DeviceError as failure:
                            console.show_device_error(failure)
                        counter_total += read_count
                        shown_counts = console.counts_text(latest_counts)

                    # The TTL read gets the count the reads before it left.
                    card.read_ttl(read_count, out=ttl)

                    console.write(f"\r  {analog_total} CT:{counter_total} von {TARGET_COUNT},  Volt: {shown_volts}"
                                  f", CT:{shown_counts} TTL: {ttl[0]}")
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
