/* One's own program against quarnv2dll: opens the first card and prints a
 * few single voltages of analog inputs 0 to 2. */
#include <quarnv2dll.h>
#include <stdio.h>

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

int main(void) {
    int32_t card = GetFirstDevice();
    if (card < 0) {
        ReportError(card, "GetFirstDevice", card); /* no card: the ID is the error number */
        return 1;
    }
    const char* serial = GetSerialNumber(card); /* the library's text: use or copy it at once */
    printf("card %s\n", serial != NULL ? serial : "");
    for (int32_t input = 0; input < 3; ++input) {
        double volts = 0.0;
        /* 0, 0, 1: the settings that heltrum passes. */
        int32_t error = AD_ReadSingleVoltage(card, input, 0, 0, 1, &volts);
        if (error != 0) {
            ReportError(card, "AD_ReadSingleVoltage", error);
            return 1;
        }
        printf("input %d: %.4f V\n", (int)input, volts);
    }
    return 0;
}
