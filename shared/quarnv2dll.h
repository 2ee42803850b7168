/*
 * quarnv2dll.h - the exports of the card maker's device library quarnv2dll.
 *
 * The programs link the library at load time by its name (quarnv2dll.dll on
 * Windows, libquarnv2dll.so on Linux). The simulated card in simcard/ builds a
 * library with exactly these exports, so the maker's library can take its
 * place without a rebuild of the programs.
 *
 * Conventions: results are error codes (0 success) unless stated; the card ID
 * comes first except for GetFirstDevice and GetCardIDBySerial; pointers
 * address variables or arrays that the caller owns; returned texts belong to
 * the library and are copied at once. On 32-bit Windows every function uses
 * the stdcall convention and is exported under its plain name.
 */
#ifndef QUARNV2DLL_H
#define QUARNV2DLL_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define QUARNV2_CALL __stdcall
#else
#define QUARNV2_CALL
#endif

/* Only the library itself defines QUARNV2_EXPORT (to make the symbols public). */
#ifndef QUARNV2_EXPORT
#define QUARNV2_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Spectrum extension flag of GetSoftwareExtension. */
#define QUARNV2_EXTENSION_SPECTRUM 0x1u

/* Opening a card. GetFirstDevice returns a card ID, negative when no card could be opened. */
QUARNV2_EXPORT int32_t QUARNV2_CALL GetFirstDevice(void);
QUARNV2_EXPORT int32_t QUARNV2_CALL GetCardIDBySerial(const char* serialNumber, int32_t* cardId);
QUARNV2_EXPORT const char* QUARNV2_CALL GetSerialNumber(int32_t cardId);
QUARNV2_EXPORT const char* QUARNV2_CALL GetCardName(int32_t cardId);

/* description: a buffer of QUARNV2_DESCRIPTION_SIZE bytes that receives a NUL-terminated text. */
#define QUARNV2_DESCRIPTION_SIZE 180
QUARNV2_EXPORT int32_t QUARNV2_CALL GetErrorDescription(int32_t cardId, int32_t errorCode, char* description);
QUARNV2_EXPORT int32_t QUARNV2_CALL GetSoftwareExtension(int32_t cardId, uint32_t* extensionFlags);

/* Channel lists and the measurement. */
QUARNV2_EXPORT int32_t QUARNV2_CALL ClearAllChannelLists(int32_t cardId);
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_AddChannelToList(int32_t cardId, int32_t channel, int32_t setting1,
                                                        int32_t setting2, int32_t setting3);
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_AddChannelToList(int32_t cardId, int32_t channel, int32_t setting1);
QUARNV2_EXPORT int32_t QUARNV2_CALL TTL_AddChannelToList(int32_t cardId, int32_t channel, int32_t setting1,
                                                         int32_t setting2);
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_FrequencyCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                        int32_t setting2, int32_t setting3);
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_PeriodCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                     int32_t setting2, int32_t setting3);
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_PulswidthCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                        int32_t setting2, int32_t setting3);
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_ImpulseCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                      int32_t setting2, int32_t setting3);
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_IncrementalCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                          int32_t setting2, int32_t setting3, int32_t setting4,
                                                          int32_t setting5, int32_t setting6);
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_SetFrequency(int32_t cardId, double frequencyHz);
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_SetFrequency(int32_t cardId, double frequencyHz);
QUARNV2_EXPORT int32_t QUARNV2_CALL ConfigCard(int32_t cardId, int32_t setting1, int32_t setting2, int32_t setting3,
                                               int32_t setting4);
QUARNV2_EXPORT int32_t QUARNV2_CALL SetStreamingMode(int32_t cardId, uint8_t streaming);
QUARNV2_EXPORT int32_t QUARNV2_CALL ConfigMeasure(int32_t cardId);
QUARNV2_EXPORT int32_t QUARNV2_CALL StartMeasure(int32_t cardId);
QUARNV2_EXPORT int32_t QUARNV2_CALL StopMeasure(int32_t cardId);

/* Streaming reads. The count holds the number of values wanted on the way in and
 * the number delivered on the way out; the library writes no more than that. */
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_GetNumberOfValues(int32_t cardId, uint32_t* readyCount);
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_GetNumberOfValues(int32_t cardId, uint32_t* readyCount);
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_ReadData(int32_t cardId, int32_t channel, int32_t* rawValues, double* voltages,
                                                uint32_t* count, int32_t setting1, int32_t setting2);
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_ReadData(int32_t cardId, int32_t channel, int32_t* values, uint32_t* count,
                                                int32_t setting1, int32_t setting2);
QUARNV2_EXPORT int32_t QUARNV2_CALL TTL_ReadData(int32_t cardId, uint32_t* values, uint32_t* count, int32_t setting1,
                                                 int32_t setting2);

/* Processing on the card: the spectrum extension. The spectrum count holds the
 * capacity of the array on the way in and the number delivered on the way out. */
QUARNV2_EXPORT int32_t QUARNV2_CALL Realtime_AddFFTEntry(int32_t cardId, int32_t setting1, int32_t setting2,
                                                         int32_t setting3, double setting4, int32_t setting5,
                                                         int32_t setting6, int32_t setting7, int32_t* entryNumber);
QUARNV2_EXPORT int32_t QUARNV2_CALL Realtime_FFT_ReadData(int32_t cardId, int32_t setting1, double* spectrum,
                                                          int32_t* count);

/* Single values and channel settings. */
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_ReadSingleVoltage(int32_t cardId, int32_t channel, int32_t setting1,
                                                         int32_t setting2, int32_t setting3, double* voltage);
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_SetIEPE(int32_t cardId, int32_t channel, int32_t mode, int32_t setting1);
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_ResetIEPE(int32_t cardId);
QUARNV2_EXPORT int32_t QUARNV2_CALL TTL_ReadBit(int32_t cardId, int32_t pin, int32_t* state);
QUARNV2_EXPORT int32_t QUARNV2_CALL TTL_WriteBit(int32_t cardId, int32_t pin, int32_t state);
QUARNV2_EXPORT int32_t QUARNV2_CALL DA_WriteChannelVoltage(int32_t cardId, int32_t channel, double voltage);

#ifdef __cplusplus
}
#endif

#endif /* QUARNV2DLL_H */
