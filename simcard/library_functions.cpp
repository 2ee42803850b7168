/*
 * Translates between a function's enum value and its exported name through one table, indexed by
 * that value in one direction and searched in the other.
 */
#include "library_functions.h"

namespace {

// The order must follow library_functions.def.h, which generates the enum: with two entries
// swapped the code would still compile, but calls would be traced under each other's names.
constexpr std::string_view kNames[kLibraryFunctionCount] = {
    "GetFirstDevice",
    "GetCardIDBySerial",
    "GetSerialNumber",
    "GetCardName",
    "GetErrorDescription",
    "GetSoftwareExtension",
    "ClearAllChannelLists",
    "AD_AddChannelToList",
    "CT_AddChannelToList",
    "TTL_AddChannelToList",
    "CT_FrequencyCounter",
    "CT_PeriodCounter",
    "CT_PulswidthCounter",
    "CT_ImpulseCounter",
    "CT_IncrementalCounter",
    "AD_SetFrequency",
    "CT_SetFrequency",
    "ConfigCard",
    "SetStreamingMode",
    "ConfigMeasure",
    "StartMeasure",
    "StopMeasure",
    "AD_GetNumberOfValues",
    "CT_GetNumberOfValues",
    "AD_ReadData",
    "CT_ReadData",
    "TTL_ReadData",
    "Realtime_AddFFTEntry",
    "Realtime_FFT_ReadData",
    "AD_ReadSingleVoltage",
    "AD_SetIEPE",
    "AD_ResetIEPE",
    "TTL_ReadBit",
    "TTL_WriteBit",
    "DA_WriteChannelVoltage",
};

}  // namespace

std::string_view FunctionName(LibraryFunction function) { return kNames[static_cast<std::size_t>(function)]; }

// Matches the whole name, case included; function stays untouched when nothing matches.
bool FunctionByName(std::string_view name, LibraryFunction& function) {
    for (std::size_t index = 0; index < kLibraryFunctionCount; ++index) {
        if (kNames[index] == name) {
            function = static_cast<LibraryFunction>(index);
            return true;
        }
    }
    return false;
}
