#!/usr/bin/env python3
"""spelrin in Python: streams analog input 0 of the first card at 5000 values
per second with a spectrum entry on the card, and after every block of 200
values redraws the screen with the running count, the block's first voltage
and the first 20 values of the spectrum the card computed.

Keys: ESC ends the acquisition (read from the terminal in cbreak mode; where
standard input is no terminal, the target count ends it); Ctrl-C ends the
program at once, the measurement stopped by the with block. Enter ends the
program at the finish prompt (and at the message about a missing spectrum
extension).

Library calls, in order: GetFirstDevice, GetSoftwareExtension,
GetSerialNumber, ClearAllChannelLists, AD_AddChannelToList (input 0),
AD_SetFrequency, Realtime_AddFFTEntry, ConfigMeasure, StartMeasure; then in
every pass AD_GetNumberOfValues, and once a block is ready AD_ReadData and
Realtime_FFT_ReadData; at the end StopMeasure. A failed call is reported
with its number and the card's description.
"""

import numpy as np

import console
import quarnv2

ANALOG_INPUT = 0
RATE_HZ = 5000.0
BLOCK_SIZE = 200  # values per read
TARGET_COUNT = 100000  # values in all: twenty seconds
SPECTRUM_CAPACITY = 4096
SHOWN_POSITIONS = range(1, 21)  # spectrum positions 1 to 20


def main():
    spectrum = np.zeros(SPECTRUM_CAPACITY)
    try:
        with quarnv2.Card() as card:
            if not card.software_extensions() & quarnv2.SPECTRUM_EXTENSION:
                console.write_line()
                console.write_line("Diese Karte hat keine FFT SW Extension installiert. (Bitte <Enter> druecken...)")
                console.read_character()
                console.record_failure()  # the run could not do its job
                return

            console.write_card_banner(card)
            # The spectrum entry over input 0 with the settings 0, 0, 0, 1.0, 0, 0, 0.
            card.start_measurement(analog=[ANALOG_INPUT], analog_rate=RATE_HZ,
                                   spectrum=quarnv2.SPECTRUM_ENTRY_SETTINGS)

            raw = np.zeros(BLOCK_SIZE, np.int32)
            volts = np.zeros(BLOCK_SIZE)
            total = 0
            try:
                while total < TARGET_COUNT:
                    if console.key_pressed() == console.ESC:
                        console.write_esc_notice()
                        break
                    # Not yet a whole block: poll again at once, without output or pause.
                    if card.analog_ready() < BLOCK_SIZE:
                        continue

                    total += len(card.read_analog(ANALOG_INPUT, BLOCK_SIZE, raw=raw, volts=volts).volts)
                    # The spectrum of entry 0, empty until the card has 1024
                    # values for its transform.
                    values = card.read_spectrum(0, out=spectrum, capacity=SPECTRUM_CAPACITY)

                    console.clear_screen()
                    console.write_line(f"{total}/{TARGET_COUNT}     Voltage: {console.format_general(volts[0])}"
                                       "Spectrum (first 20 Points):")
                    for position in SHOWN_POSITIONS[:len(values)]:
                        console.write_line(console.format_general(spectrum[position]))
                    console.sleep_ms(1)
            except quarnv2.DeviceError as failure:
                console.show_device_error(failure)  # any failure in the loop ends it

            card.stop()
            console.write_finish_prompt()
            console.read_character()
    except quarnv2.DeviceError as failure:
        console.show_device_error(failure)  # and the program ends


if __name__ == "__main__":
    console.run(main)
