// The functions the library exports, by number, so that the card can count
// the uses of each and a scenario can name them.
#pragma once

#include <cstddef>
#include <string_view>

enum class LibraryFunction {
    GetFirstDevice,
    GetCardIDBySerial,
    GetSerialNumber,
    GetCardName,
    GetErrorDescription,
    GetSoftwareExtension,
    ClearAllChannelLists,
    AD_AddChannelToList,
    CT_AddChannelToList,
    TTL_AddChannelToList,
    CT_FrequencyCounter,
    CT_PeriodCounter,
    CT_PulswidthCounter,
    CT_ImpulseCounter,
    CT_IncrementalCounter,
    AD_SetFrequency,
    CT_SetFrequency,
    ConfigCard,
    SetStreamingMode,
    ConfigMeasure,
    StartMeasure,
    StopMeasure,
    AD_GetNumberOfValues,
    CT_GetNumberOfValues,
    AD_ReadData,
    CT_ReadData,
    TTL_ReadData,
    Realtime_AddFFTEntry,
    Realtime_FFT_ReadData,
    AD_ReadSingleVoltage,
    AD_SetIEPE,
    AD_ResetIEPE,
    TTL_ReadBit,
    TTL_WriteBit,
    DA_WriteChannelVoltage,
};

constexpr std::size_t kLibraryFunctionCount = static_cast<std::size_t>(LibraryFunction::DA_WriteChannelVoltage) + 1;

std::string_view FunctionName(LibraryFunction function);
// False when no exported function has that name.
bool FunctionByName(std::string_view name, LibraryFunction& function);
