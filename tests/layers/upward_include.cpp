// A file of the card's model that includes a header of the device layer
// above it. With the model's include directories alone the device header is
// not found; with the device layer's the same file compiles.
#include "card_signals.h"
#include "device_card.h"

int main() { return sizeof(CardIdentity) > 0 && sizeof(DeviceCard) > 0 ? 0 : 1; }
