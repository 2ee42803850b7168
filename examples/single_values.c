/* Single values with quarnv2dll: writes two voltages to analog output 0 of
 * the first card and reads each back on analog input 15, which is wired to
 * that output (the simulated card has the wire; on a real card lay it); then
 * reads digital pin 3, drives it high and reads it again. One library call
 * per value: DA_WriteChannelVoltage, AD_ReadSingleVoltage, TTL_ReadBit,
 * TTL_WriteBit. */
#include <quarnv2dll.h>
#include <stdio.h>

enum { kVoltageCount = 2 };
static const int32_t kOutput = 0;
static const int32_t kLoopbackInput = 15;
static const double kVoltages[kVoltageCount] = {2.5, -1.25}; /* within the output's +-10 V */
static const int32_t kPin = 3;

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

/* Reports a failed call, which ends the program. */
static int Failed(int32_t card, const char* call, int32_t error) {
    ReportError(card, call, error);
    return 1;
}

static const char* PinStateName(int32_t state) { return state != 0 ? "high" : "low"; }

int main(void) {
    int32_t card = GetFirstDevice();
    if (card < 0) return Failed(card, "GetFirstDevice", card); /* no card: the ID is the error number */

    for (int i = 0; i < kVoltageCount; ++i) {
        int32_t error = DA_WriteChannelVoltage(card, kOutput, kVoltages[i]);
        if (error != 0) return Failed(card, "DA_WriteChannelVoltage", error);
        double volts = 0.0;
        /* 0, 0, 1: the settings that heltrum passes. */
        error = AD_ReadSingleVoltage(card, kLoopbackInput, 0, 0, 1, &volts);
        if (error != 0) return Failed(card, "AD_ReadSingleVoltage", error);
        printf("output %d: %.4f V written, input %d reads %.4f V\n", (int)kOutput, kVoltages[i], (int)kLoopbackInput,
               volts);
    }

    int32_t state = 0; /* 0 low, any other value high */
    int32_t error = TTL_ReadBit(card, kPin, &state);
    if (error != 0) return Failed(card, "TTL_ReadBit", error);
    printf("pin %d reads %s\n", (int)kPin, PinStateName(state));
    error = TTL_WriteBit(card, kPin, 1);
    if (error != 0) return Failed(card, "TTL_WriteBit", error);
    error = TTL_ReadBit(card, kPin, &state);
    if (error != 0) return Failed(card, "TTL_ReadBit", error);
    printf("pin %d written high, reads %s\n", (int)kPin, PinStateName(state));
    return 0;
}
