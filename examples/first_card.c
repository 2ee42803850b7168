/* One's own program against quarnv2dll: opens the first card and prints a
 * few single voltages of analog inputs 0 to 2. */
#include <quarnv2dll.h>
#include <stdio.h>

int main(void) {
    int32_t card = GetFirstDevice();
    if (card < 0) return fprintf(stderr, "no card: %d\n", (int)card), 1;
    printf("card %s\n", GetSerialNumber(card));
    for (int32_t input = 0; input < 3; ++input) {
        double volts = 0.0;
        int32_t error = AD_ReadSingleVoltage(card, input, 0, 0, 0, &volts);
        if (error != 0) return fprintf(stderr, "error %d\n", (int)error), 1;
        printf("input %d: %.4f V\n", (int)input, volts);
    }
    return 0;
}
