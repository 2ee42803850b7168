#!/usr/bin/env python3
"""Streams analog input 0 of the first card for one second at 5000 values per
second, straight into one numpy array, and saves a figure (PNG, matplotlib's
Agg backend) of the values and of their spectrum: the one the card computes
with its spectrum entry, of the last 1024 values read (position k stands for
k x 5000 / 1024 Hz).

    plot_input0.py [figure.png]        # default: input0.png

No keys: the second's values end it; Ctrl-C ends it at once, the
measurement stopped by the with block. A failed call is reported on standard
error with the call's name, its number and the card's description (exit
status 1).

Library calls, in order: GetFirstDevice, GetSerialNumber, ClearAllChannelLists,
AD_AddChannelToList (input 0), AD_SetFrequency, Realtime_AddFFTEntry,
ConfigMeasure, StartMeasure; AD_GetNumberOfValues and AD_ReadData until the
second's values are in; Realtime_FFT_ReadData; StopMeasure.
"""

import sys
import time

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import quarnv2  # noqa: E402

INPUT = 0
RATE_HZ = 5000.0
SECONDS = 1.0
TRANSFORM_SIZE = 1024  # the values of one spectrum on the card


def stream(card, count):
    """Reads the first ``count`` values of the input, block by block as they
    become ready, each read straight into its place in the array."""
    volts = np.zeros(count)
    raw = np.zeros(count, np.int32)  # the raw values, which the figure does not use
    taken = 0
    while taken < count:
        ready = card.analog_ready()
        if ready == 0:
            time.sleep(0.01)
            continue
        block = card.read_analog(INPUT, min(ready, count - taken), raw=raw[taken:], volts=volts[taken:])
        taken += len(block.volts)
    return volts


def measure(card, seconds=SECONDS):
    """The input's values over that many seconds, and the card's spectrum of
    the last 1024 of them."""
    setup = card.start_measurement(analog=[INPUT], analog_rate=RATE_HZ,
                                   spectrum=quarnv2.SPECTRUM_ENTRY_SETTINGS)
    volts = stream(card, int(RATE_HZ * seconds))
    spectrum = card.read_spectrum(setup.spectrum_entry, out=np.zeros(TRANSFORM_SIZE // 2 + 1))
    card.stop()
    return volts, spectrum


def save_figure(path, volts, spectrum, serial_number):
    figure, (values_plot, spectrum_plot) = plt.subplots(2, 1, figsize=(9, 6.5), constrained_layout=True)
    figure.suptitle(f"Analog input {INPUT} of card {serial_number}, {RATE_HZ:.0f} values per second")

    seconds = np.arange(len(volts)) / RATE_HZ
    values_plot.plot(seconds, volts, linewidth=0.6)
    values_plot.set(xlabel="time (s)", ylabel="voltage (V)", xlim=(0, seconds[-1]),
                    title=f"{len(volts)} values")
    values_plot.grid(alpha=0.3)

    hertz = np.arange(len(spectrum)) * RATE_HZ / TRANSFORM_SIZE
    spectrum_plot.semilogy(hertz, np.maximum(spectrum, 1e-6), linewidth=0.8, color="tab:red")
    peak = int(np.argmax(spectrum[1:])) + 1  # position 0 is the mean
    spectrum_plot.annotate(f"{spectrum[peak]:.3g} V at {hertz[peak]:.1f} Hz", (hertz[peak], spectrum[peak]),
                           xytext=(12, -4), textcoords="offset points")
    spectrum_plot.set(xlabel="frequency (Hz)", ylabel="amplitude (V)", xlim=(0, hertz[-1]),
                      title=f"the card's spectrum of the last {TRANSFORM_SIZE} values")
    spectrum_plot.grid(alpha=0.3, which="both")

    figure.savefig(path, dpi=100)
    plt.close(figure)
    return hertz[peak], spectrum[peak]


def main(arguments):
    path = arguments[0] if arguments else "input0.png"
    try:
        with quarnv2.Card() as card:
            serial_number = card.serial_number()
            volts, spectrum = measure(card)
    except quarnv2.DeviceError as failure:
        print(failure, file=sys.stderr)  # the call, the number and the card's description
        return 1
    except KeyboardInterrupt:
        return 130  # Ctrl-C, after the with block stopped the measurement
    if len(spectrum) == 0:
        print("the card delivered no spectrum", file=sys.stderr)
        return 1
    frequency, amplitude = save_figure(path, volts, spectrum, serial_number)
    print(f"{path}: {len(volts)} values of input {INPUT}, {volts.min():.6g} V to {volts.max():.6g} V; "
          f"the spectrum's peak {amplitude:.3g} V at {frequency:.1f} Hz")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
