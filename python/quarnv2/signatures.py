"""The exports of the device library quarnv2dll, each with its C signature.

This table is the one place that states them: ``loader.bind`` derives the
ctypes argument and result types from it, and the check that raises a failed
call's DeviceError; a test compares it with the C header ``quarnv2dll.h`` and
the simulated card's table of library functions.
"""

from __future__ import annotations

import ctypes
from typing import NamedTuple, Tuple


class Export(NamedTuple):
    """One exported function: its name, its C result type and its parameters
    as (C type, name) pairs, in order, the card ID first where it has one."""

    name: str
    result: str
    parameters: Tuple[Tuple[str, str], ...]


_CARD = ("int32_t", "cardId")
_SETTINGS_3 = (("int32_t", "setting1"), ("int32_t", "setting2"), ("int32_t", "setting3"))

EXPORTS: Tuple[Export, ...] = (
    # Opening a card.
    Export("GetFirstDevice", "int32_t", ()),
    Export("GetCardIDBySerial", "int32_t", (("const char*", "serialNumber"), ("int32_t*", "cardId"))),
    Export("GetSerialNumber", "const char*", (_CARD,)),
    Export("GetCardName", "const char*", (_CARD,)),
    Export("GetErrorDescription", "int32_t", (_CARD, ("int32_t", "errorCode"), ("char*", "description"))),
    Export("GetSoftwareExtension", "int32_t", (_CARD, ("uint32_t*", "extensionFlags"))),
    # Channel lists and the measurement.
    Export("ClearAllChannelLists", "int32_t", (_CARD,)),
    Export("AD_AddChannelToList", "int32_t", (_CARD, ("int32_t", "channel")) + _SETTINGS_3),
    Export("CT_AddChannelToList", "int32_t", (_CARD, ("int32_t", "channel"), ("int32_t", "setting1"))),
    Export("TTL_AddChannelToList", "int32_t",
           (_CARD, ("int32_t", "channel"), ("int32_t", "setting1"), ("int32_t", "setting2"))),
    Export("CT_FrequencyCounter", "int32_t", (_CARD, ("int32_t", "channel")) + _SETTINGS_3),
    Export("CT_PeriodCounter", "int32_t", (_CARD, ("int32_t", "channel")) + _SETTINGS_3),
    Export("CT_PulswidthCounter", "int32_t", (_CARD, ("int32_t", "channel")) + _SETTINGS_3),
    Export("CT_ImpulseCounter", "int32_t", (_CARD, ("int32_t", "channel")) + _SETTINGS_3),
    Export("CT_IncrementalCounter", "int32_t",
           (_CARD, ("int32_t", "channel")) + _SETTINGS_3
           + (("int32_t", "setting4"), ("int32_t", "setting5"), ("int32_t", "setting6"))),
    Export("AD_SetFrequency", "int32_t", (_CARD, ("double", "frequencyHz"))),
    Export("CT_SetFrequency", "int32_t", (_CARD, ("double", "frequencyHz"))),
    Export("ConfigCard", "int32_t", (_CARD,) + _SETTINGS_3 + (("int32_t", "setting4"),)),
    Export("SetStreamingMode", "int32_t", (_CARD, ("uint8_t", "streaming"))),
    Export("ConfigMeasure", "int32_t", (_CARD,)),
    Export("StartMeasure", "int32_t", (_CARD,)),
    Export("StopMeasure", "int32_t", (_CARD,)),
    # Streaming reads.
    Export("AD_GetNumberOfValues", "int32_t", (_CARD, ("uint32_t*", "readyCount"))),
    Export("CT_GetNumberOfValues", "int32_t", (_CARD, ("uint32_t*", "readyCount"))),
    Export("AD_ReadData", "int32_t",
           (_CARD, ("int32_t", "channel"), ("int32_t*", "rawValues"), ("double*", "voltages"),
            ("uint32_t*", "count"), ("int32_t", "setting1"), ("int32_t", "setting2"))),
    Export("CT_ReadData", "int32_t",
           (_CARD, ("int32_t", "channel"), ("int32_t*", "values"), ("uint32_t*", "count"),
            ("int32_t", "setting1"), ("int32_t", "setting2"))),
    Export("TTL_ReadData", "int32_t",
           (_CARD, ("uint32_t*", "values"), ("uint32_t*", "count"), ("int32_t", "setting1"),
            ("int32_t", "setting2"))),
    # Processing on the card: the spectrum extension.
    Export("Realtime_AddFFTEntry", "int32_t",
           (_CARD,) + _SETTINGS_3
           + (("double", "setting4"), ("int32_t", "setting5"), ("int32_t", "setting6"),
              ("int32_t", "setting7"), ("int32_t*", "entryNumber"))),
    Export("Realtime_FFT_ReadData", "int32_t",
           (_CARD, ("int32_t", "setting1"), ("double*", "spectrum"), ("int32_t*", "count"))),
    # Single values and channel settings.
    Export("AD_ReadSingleVoltage", "int32_t",
           (_CARD, ("int32_t", "channel")) + _SETTINGS_3 + (("double*", "voltage"),)),
    Export("AD_SetIEPE", "int32_t",
           (_CARD, ("int32_t", "channel"), ("int32_t", "mode"), ("int32_t", "setting1"))),
    Export("AD_ResetIEPE", "int32_t", (_CARD,)),
    Export("TTL_ReadBit", "int32_t", (_CARD, ("int32_t", "pin"), ("int32_t*", "state"))),
    Export("TTL_WriteBit", "int32_t", (_CARD, ("int32_t", "pin"), ("int32_t", "state"))),
    Export("DA_WriteChannelVoltage", "int32_t", (_CARD, ("int32_t", "channel"), ("double", "voltage"))),
)



def reports_card_error(export: Export) -> bool:
    """Whether the export's result is an error number (0 success) about the
    card whose ID comes first: the header's convention for an int32_t result.
    Not GetErrorDescription's, which tells nothing more than its text, nor
    those of the calls that open a card (the card to describe with is not
    their first argument; ``Card`` raises their failures itself)."""
    return export.result == "int32_t" and export.parameters[:1] == (_CARD,) and export.name != "GetErrorDescription"


# The ctypes type of each C type the exports use. Pointers to numbers are
# typed pointers, so that ctypes refuses a pointer to the wrong type.
CTYPES = {
    "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32,
    "uint8_t": ctypes.c_uint8,
    "double": ctypes.c_double,
    "const char*": ctypes.c_char_p,
    "char*": ctypes.POINTER(ctypes.c_char),
    "int32_t*": ctypes.POINTER(ctypes.c_int32),
    "uint32_t*": ctypes.POINTER(ctypes.c_uint32),
    "double*": ctypes.POINTER(ctypes.c_double),
}
