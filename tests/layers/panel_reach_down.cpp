// A file of the front panel (tools/) that includes, beside the control
// layer's header, a header of a layer below the control layer: the device
// layer's (QUARN_REACH_DEVICE) or the settings' (QUARN_REACH_SETTINGS). With
// the panel's include directories that header is not found; with the control
// layer's own, its private ones too, the same file compiles.
#include "device_control.h"
#if defined(QUARN_REACH_DEVICE)
#include "device_card.h"
int main() { return sizeof(CardStatus) > 0 && sizeof(DeviceCard) > 0 ? 0 : 1; }
#elif defined(QUARN_REACH_SETTINGS)
#include "signal_setting.h"
int main() { return sizeof(CardStatus) > 0 && sizeof(SignalSetting) > 0 ? 0 : 1; }
#endif
