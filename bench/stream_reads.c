/* The C side of bench/python_bench.py: the reads of a streaming program as
 * one's own C program makes them against quarnv2dll.h, like the kit's
 * streaming example: per pass a count query and a read of a whole block per
 * input, into arrays allocated once. Prints the processor time per value of
 * the passes (the set-up not counted) in nanoseconds.
 *   stream_reads <inputs> <block> <rate Hz> <passes>
 * The card's clock is the caller's to set (QUARNSIM), so that every pass
 * finds its blocks ready; a pass that does not is an error (exit status 1). */
#define _POSIX_C_SOURCE 200809L /* clock_gettime; NOLINT(bugprone-reserved-identifier): POSIX names it so */
#include <quarnv2dll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* The process's processor time: on a machine shared with other work the
 * passes' own cost, not the time they waited for a core. */
static double Seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: stream_reads <inputs> <block> <rate Hz> <passes>\n");
        return 2;
    }
    const int32_t inputs = (int32_t)atoi(argv[1]);
    const uint32_t block = (uint32_t)strtoul(argv[2], NULL, 10);
    const double rate = atof(argv[3]);
    const long passes = atol(argv[4]);
    int32_t* raw = calloc(block, sizeof *raw);
    double* volts = calloc(block, sizeof *volts);
    if (raw == NULL || volts == NULL) return 2;

    const int32_t card = GetFirstDevice();
    if (card < 0) {
        fprintf(stderr, "stream_reads: no card (%d)\n", (int)card);
        return 1;
    }
    int32_t error = ClearAllChannelLists(card);
    for (int32_t input = 0; error == 0 && input < inputs; ++input) error = AD_AddChannelToList(card, input, 0, 0, 1);
    if (error == 0) error = AD_SetFrequency(card, rate);
    if (error == 0) error = ConfigMeasure(card);
    if (error == 0) error = StartMeasure(card);
    /* One pass's worth of card time ahead, so that every pass finds its blocks. */
    for (int32_t call = 0; error == 0 && call <= inputs; ++call) GetSerialNumber(card);

    const double start = Seconds();
    for (long pass = 0; error == 0 && pass < passes; ++pass) {
        uint32_t ready = 0;
        error = AD_GetNumberOfValues(card, &ready);
        if (error == 0 && ready < block) error = -1000;
        for (int32_t input = 0; error == 0 && input < inputs; ++input) {
            uint32_t count = block;
            error = AD_ReadData(card, input, raw, volts, &count, 0, 0);
            if (error == 0 && count != block) error = -1001;
        }
    }
    const double seconds = Seconds() - start;
    StopMeasure(card);
    if (error != 0) {
        fprintf(stderr, "stream_reads: error %d\n", (int)error);
        return 1;
    }
    printf("%.6f\n", seconds * 1e9 / ((double)passes * (double)inputs * (double)block));
    free(raw);
    free(volts);
    return 0;
}
