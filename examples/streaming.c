/* Streaming with quarnv2dll: analog inputs 0 and 1 of the first card at 1000
 * values per second, fetched in whole blocks of 100 values per input, five
 * blocks in all. The calls in their order: ClearAllChannelLists,
 * AD_AddChannelToList per input, AD_SetFrequency, ConfigMeasure,
 * StartMeasure; then AD_GetNumberOfValues until a block is ready and
 * AD_ReadData per input; StopMeasure at the end, also after a failed read. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* nanosleep; NOLINT(bugprone-reserved-identifier): POSIX names it so */
#endif
#include <quarnv2dll.h>
#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
static void PauseMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }
#else
#include <time.h>
static void PauseMilliseconds(unsigned milliseconds) {
    struct timespec pause = {0, (long)milliseconds * 1000000L};
    nanosleep(&pause, NULL);
}
#endif

enum { kInputCount = 2, kBlockSize = 100, kBlockCount = 5 };
static const int32_t kInputs[kInputCount] = {0, 1};
static const double kRateHz = 1000.0;          /* values per second and input */
static const unsigned kPauseMilliseconds = 10; /* between count queries: a tenth of a block */

/* Reports a failed call: its name, the error number and the library's
 * description of that number. */
static void ReportError(int32_t card, const char* call, int32_t error) {
    char description[QUARNV2_DESCRIPTION_SIZE] = {0}; /* the size the library writes into */
    if (GetErrorDescription(card, error, description) != 0) description[0] = '\0';
    description[sizeof description - 1] = '\0'; /* whatever was written, the text ends here */
    /* What was printed before comes first, also when both go to one file. */
    fflush(stdout);
    fprintf(stderr, "%s: error %d: %s\n", call, (int)error, description);
}

/* Reports a failed call of the set-up, which ends the program. */
static int SetUpFailed(int32_t card, const char* call, int32_t error) {
    ReportError(card, call, error);
    return 1;
}

/* Waits until a whole block of every input is ready and reads it, input by
 * input; prints what each read delivered. 0, or the error already reported. */
static int32_t ReadBlock(int32_t card, int block) {
    static int32_t raw[kBlockSize]; /* the inputs' raw values, which this example does not use */
    static double volts[kBlockSize];
    uint32_t ready = 0; /* values waiting per input */
    for (;;) {
        int32_t error = AD_GetNumberOfValues(card, &ready);
        if (error != 0) {
            ReportError(card, "AD_GetNumberOfValues", error);
            return error;
        }
        if (ready >= kBlockSize) break;
        PauseMilliseconds(kPauseMilliseconds);
    }
    printf("block %d\n", block);
    for (int i = 0; i < kInputCount; ++i) {
        uint32_t count = kBlockSize; /* in: the values wanted; out: the values delivered */
        /* 0, 0: the settings that trambo passes. */
        int32_t error = AD_ReadData(card, kInputs[i], raw, volts, &count, 0, 0);
        if (error != 0) {
            ReportError(card, "AD_ReadData", error);
            return error;
        }
        printf("  input %d: %u values", (int)kInputs[i], (unsigned)count);
        if (count > 0) printf(", %.4f V to %.4f V", volts[0], volts[count - 1]);
        printf("\n");
    }
    return 0;
}

int main(void) {
    int32_t card = GetFirstDevice();
    if (card < 0) return SetUpFailed(card, "GetFirstDevice", card); /* no card: the ID is the error number */

    int32_t error = ClearAllChannelLists(card);
    if (error != 0) return SetUpFailed(card, "ClearAllChannelLists", error);
    for (int i = 0; i < kInputCount; ++i) {
        /* 0, 0, 1: the settings that trambo passes. */
        error = AD_AddChannelToList(card, kInputs[i], 0, 0, 1);
        if (error != 0) return SetUpFailed(card, "AD_AddChannelToList", error);
    }
    error = AD_SetFrequency(card, kRateHz);
    if (error != 0) return SetUpFailed(card, "AD_SetFrequency", error);
    error = ConfigMeasure(card);
    if (error != 0) return SetUpFailed(card, "ConfigMeasure", error);
    error = StartMeasure(card);
    if (error != 0) return SetUpFailed(card, "StartMeasure", error);
    printf("streaming analog inputs 0 and 1 at %.0f values per second\n", kRateHz);

    for (int block = 1; block <= kBlockCount && error == 0; ++block) error = ReadBlock(card, block);

    /* Stopped also after a failure: the card keeps measuring until told. */
    int32_t stopError = StopMeasure(card);
    if (stopError != 0) {
        ReportError(card, "StopMeasure", stopError);
        return 1;
    }
    printf("measurement stopped\n");
    return error != 0 ? 1 : 0;
}
