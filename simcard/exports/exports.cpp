// The C exports of the simulated card: each checks its arguments, lets the
// scenario force its result, and hands the work to the process's session on
// the card (CardSession and its Measurement).
#include <array>
#include <cstring>
#include <string>

#include "card_numbers.h"
#include "card_session.h"
#include "error_codes.h"
#include "library_call.h"
#include "quarnv2dll.h"
#include "simulator.h"

// Unterminated descriptions are sized from kDescriptionBufferBytes, while programs allocate by
// QUARNV2_DESCRIPTION_SIZE. Were the two to drift apart, GetErrorDescription would fill by the
// wrong length, so a mismatch stops the build.
static_assert(kDescriptionBufferBytes == QUARNV2_DESCRIPTION_SIZE,
              "the card's descriptions must fit the buffer that the library's header gives programs");

// Keeps a text on one trace line whatever bytes it holds. Null comes out as the bare word null,
// which sets it apart from the text "null" in quotes. The loop runs up to the first NUL, so the
// text must be terminated. For example, the three bytes a, quote and newline become "a\"\x0a".
std::string LibraryCall::QuotedText(const char* text) {
    if (text == nullptr) return "null";
    static const char kHex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char* at = text; *at != '\0'; ++at) {
        // Where char is signed, a byte such as 0xe9 would be negative and its shifted value no
        // index into kHex. As unsigned it is 233, which gives the digits 14 and 9, written \xe9.
        const auto byte = static_cast<unsigned char>(*at);
        // The backslash is escaped as well as the quote, so a text that really contains the
        // characters \x0a shows as \\x0a and can't be mistaken for an escaped newline.
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            quoted += static_cast<char>(byte);
        } else {
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0xf];
        }
    }
    return quoted + "\"";
}

namespace {

// The usual course of a call on one card: a forced result, the card, the work.
template <typename Work>
std::int32_t OnCard(LibraryCall& call, std::int32_t cardId, Work&& work) {
    // The order decides which error a program sees. A forced result comes first, so a scenario can
    // impose one even for an ID that no card has; then come the ID, the card's presence and last
    // the work. Pointer checks sit inside the work, so an unknown card ID is reported ahead of a
    // null pointer. Nothing is traced here: the callers pass the result to call.Return, which
    // writes the line.
    std::int32_t result = 0;
    if (call.Forced(result)) return result;
    CardSession* card = call.Library().FindCard(cardId);
    if (card == nullptr) return kInvalidCardId;
    // A code other than kSuccess goes back unchanged, and the work does not start.
    if (const std::int32_t present = card->CheckPresent(); present != kSuccess) return present;
    try {
        // The catch turns a throw into an ordinary result, so the export still reaches call.Return
        // and its trace line is written.
        return work(*card);
    } catch (...) {
        return kInternalError;  // nothing may escape into the caller
    }
}

// Shared body of the five counter mode exports, which differ in the function they are counted
// under, the mode and the number of settings. Only channel and mode reach the card; the settings
// are there to be traced.
std::int32_t SetCounterMode(LibraryFunction function, std::int32_t cardId, std::int32_t channel, CounterMode mode,
                            std::initializer_list<std::int32_t> settings) {
    // Constructing the call counts the use, and Forced later asks about that use number, so an
    // export builds one LibraryCall per call and does it first.
    LibraryCall call(function);
    call.Arg(cardId).Arg(channel);
    // Arguments are appended in parameter order, since the trace lists them as they come: card 7,
    // channel 2 and settings 1, 0, 5 read (7, 2, 1, 0, 5).
    for (const std::int32_t setting : settings) call.Arg(setting);
    return call.Return(
        OnCard(call, cardId, [&](CardSession& card) -> std::int32_t { return card.SetCounterMode(channel, mode); }));
}

}  // namespace

extern "C" {

// The result carries either a card ID or an error code, so there is no output pointer. OnCard does
// not fit, as there is no ID to look up yet; a null from FirstCard becomes kNoCardFound.
QUARNV2_EXPORT int32_t QUARNV2_CALL GetFirstDevice(void) {
    LibraryCall call(LibraryFunction::GetFirstDevice);
    std::int32_t result = 0;
    if (call.Forced(result)) return call.Return(result);
    CardSession* card = call.Library().FirstCard();
    return call.Return(card != nullptr ? card->Identity().cardId : kNoCardFound);
}

// Works without OnCard because the card ID is what it has to find. The chain stops at the first
// failure: a null pointer, then an unknown serial number, then the result of CheckPresent. *cardId
// is written only when all three pass; a forced result skips the chain and leaves it untouched.
QUARNV2_EXPORT int32_t QUARNV2_CALL GetCardIDBySerial(const char* serialNumber, int32_t* cardId) {
    LibraryCall call(LibraryFunction::GetCardIDBySerial);
    call.Text(serialNumber).Address(cardId);
    std::int32_t result = 0;
    if (!call.Forced(result)) {
        // Declared ahead of the chain because its second condition assigns the card and its third
        // uses it.
        CardSession* card = nullptr;
        if (serialNumber == nullptr || cardId == nullptr) {
            result = kNullPointer;
        } else if ((card = call.Library().FindCardBySerial(serialNumber)) == nullptr) {
            result = kUnknownSerialNumber;
        } else if ((result = card->CheckPresent()) == kSuccess) {
            *cardId = card->Identity().cardId;
        }
    }
    // Return reads *cardId only for result 0 and shows a null address as null, so it can take
    // cardId on every path.
    return call.Return(result, cardId);
}

// A text result has no room for an error code: a forced result, an unknown ID and a card that
// fails CheckPresent all come back as null, and the value of a forced result is dropped.
QUARNV2_EXPORT const char* QUARNV2_CALL GetSerialNumber(int32_t cardId) {
    LibraryCall call(LibraryFunction::GetSerialNumber);
    call.Arg(cardId);
    std::int32_t forced = 0;
    // A forced result leaves card null and so follows the path of an unknown ID, which means that
    // the call still ends in ReturnText and is traced.
    CardSession* card = call.Forced(forced) ? nullptr : call.Library().FindCard(cardId);
    if (card != nullptr && card->CheckPresent() != kSuccess) card = nullptr;
    // ReturnText hands on the c_str() pointer itself, so the program must not free it, and it
    // holds only while that string lives unchanged.
    return call.ReturnText(card != nullptr ? card->Identity().serialNumber.c_str() : nullptr);
}

// Takes the same course as GetSerialNumber, with null standing for every failure.
QUARNV2_EXPORT const char* QUARNV2_CALL GetCardName(int32_t cardId) {
    LibraryCall call(LibraryFunction::GetCardName);
    call.Arg(cardId);
    std::int32_t forced = 0;
    CardSession* card = call.Forced(forced) ? nullptr : call.Library().FindCard(cardId);
    if (card != nullptr && card->CheckPresent() != kSuccess) card = nullptr;
    return call.ReturnText(card != nullptr ? card->Identity().name.c_str() : nullptr);
}

// Does not go through OnCard: no card is looked up here, and the ID only travels on to Describe. A
// forced result or a null buffer ends the call before anything is written.
QUARNV2_EXPORT int32_t QUARNV2_CALL GetErrorDescription(int32_t cardId, int32_t errorCode, char* description) {
    LibraryCall call(LibraryFunction::GetErrorDescription);
    call.Arg(cardId).Arg(errorCode).Address(description);
    std::int32_t result = 0;
    if (call.Forced(result)) return call.Return(result);
    if (description == nullptr) return call.Return(kNullPointer);
    // Any card ID will do: a failed GetFirstDevice must be describable too.
    std::string written;
    // The text is kept in written for the trace as well. With None the buffer stays as the program
    // left it, yet the call succeeds and the trace shows an empty text, [""].
    switch (call.Library().Settings().descriptionMode) {
        case DescriptionMode::None: break;
        case DescriptionMode::Unterminated:
            // On purpose: the text fills the buffer but for its last byte, with no NUL.
            written.assign(kDescriptionBufferBytes - 1, 'X');
            std::memcpy(description, written.data(), written.size());  // NOLINT(bugprone-not-null-terminated-result)
            break;
        case DescriptionMode::Normal:
            written = call.Library().Describe(cardId, errorCode);
            // The + 1 takes the NUL along: a text of 5 bytes copies 6.
            std::memcpy(description, written.c_str(), written.size() + 1);
            break;
    }
    // Traces written and not description, because the buffer may lack a NUL (Unterminated) or hold
    // whatever the program left in it (None), while a std::string is terminated in every mode. The
    // address of a local will do, as Return reads it before it comes back.
    return call.Return(kSuccess, &written);
}

// Return is given the pointer and not the value. Its arguments are evaluated before it runs, so by
// the time it reads *extensionFlags for the trace, the work has stored the flags. The other
// exports that pass outputs along with OnCard rely on the same order.
QUARNV2_EXPORT int32_t QUARNV2_CALL GetSoftwareExtension(int32_t cardId, uint32_t* extensionFlags) {
    LibraryCall call(LibraryFunction::GetSoftwareExtension);
    call.Arg(cardId).Address(extensionFlags);
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  if (extensionFlags == nullptr) return kNullPointer;
                                  *extensionFlags = card.ExtensionFlags();
                                  return kSuccess;
                              }),
                       extensionFlags);
}

QUARNV2_EXPORT int32_t QUARNV2_CALL ClearAllChannelLists(int32_t cardId) {
    LibraryCall call(LibraryFunction::ClearAllChannelLists);
    call.Arg(cardId);
    return call.Return(
        OnCard(call, cardId, [](CardSession& card) -> std::int32_t { return card.ClearAllChannelLists(); }));
}

// Only the channel reaches the card. The three settings are traced, so the trace tells what the
// program asked for, but they have no effect on the result.
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_AddChannelToList(int32_t cardId, int32_t channel, int32_t setting1,
                                                        int32_t setting2, int32_t setting3) {
    LibraryCall call(LibraryFunction::AD_AddChannelToList);
    call.Arg(cardId).Arg(channel).Arg(setting1).Arg(setting2).Arg(setting3);
    return call.Return(
        OnCard(call, cardId, [&](CardSession& card) -> std::int32_t { return card.AddAnalogChannel(channel); }));
}

// As with the analog list, setting1 ends in the trace and the card gets the channel alone.
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_AddChannelToList(int32_t cardId, int32_t channel, int32_t setting1) {
    LibraryCall call(LibraryFunction::CT_AddChannelToList);
    call.Arg(cardId).Arg(channel).Arg(setting1);
    return call.Return(
        OnCard(call, cardId, [&](CardSession& card) -> std::int32_t { return card.AddCounterChannel(channel); }));
}

// Both settings end in the trace; AddTtlChannel gets the channel alone.
QUARNV2_EXPORT int32_t QUARNV2_CALL TTL_AddChannelToList(int32_t cardId, int32_t channel, int32_t setting1,
                                                         int32_t setting2) {
    LibraryCall call(LibraryFunction::TTL_AddChannelToList);
    call.Arg(cardId).Arg(channel).Arg(setting1).Arg(setting2);
    return call.Return(
        OnCard(call, cardId, [&](CardSession& card) -> std::int32_t { return card.AddTtlChannel(channel); }));
}

// Passes its own LibraryFunction, so that its uses, forced results and trace name stay apart from
// those of the other counter modes although the code is shared.
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_FrequencyCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                        int32_t setting2, int32_t setting3) {
    return SetCounterMode(LibraryFunction::CT_FrequencyCounter, cardId, channel, CounterMode::Frequency,
                          {setting1, setting2, setting3});
}

QUARNV2_EXPORT int32_t QUARNV2_CALL CT_PeriodCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                     int32_t setting2, int32_t setting3) {
    return SetCounterMode(LibraryFunction::CT_PeriodCounter, cardId, channel, CounterMode::Period,
                          {setting1, setting2, setting3});
}

QUARNV2_EXPORT int32_t QUARNV2_CALL CT_PulswidthCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                        int32_t setting2, int32_t setting3) {
    return SetCounterMode(LibraryFunction::CT_PulswidthCounter, cardId, channel, CounterMode::PulseWidth,
                          {setting1, setting2, setting3});
}

QUARNV2_EXPORT int32_t QUARNV2_CALL CT_ImpulseCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                      int32_t setting2, int32_t setting3) {
    return SetCounterMode(LibraryFunction::CT_ImpulseCounter, cardId, channel, CounterMode::Impulse,
                          {setting1, setting2, setting3});
}

// Has six settings where the other counter modes have three; the initializer list lets
// SetCounterMode take either number.
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_IncrementalCounter(int32_t cardId, int32_t channel, int32_t setting1,
                                                          int32_t setting2, int32_t setting3, int32_t setting4,
                                                          int32_t setting5, int32_t setting6) {
    return SetCounterMode(LibraryFunction::CT_IncrementalCounter, cardId, channel, CounterMode::Incremental,
                          {setting1, setting2, setting3, setting4, setting5, setting6});
}

// The rate is traced in the shortest form that reads back as the same double, so 1000 shows as
// 1000 but 100000 as 1e+05. Whether the rate is accepted is for the session to say.
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_SetFrequency(int32_t cardId, double frequencyHz) {
    LibraryCall call(LibraryFunction::AD_SetFrequency);
    call.Arg(cardId).Arg(frequencyHz);
    return call.Return(
        OnCard(call, cardId, [&](CardSession& card) -> std::int32_t { return card.SetAnalogRate(frequencyHz); }));
}

QUARNV2_EXPORT int32_t QUARNV2_CALL CT_SetFrequency(int32_t cardId, double frequencyHz) {
    LibraryCall call(LibraryFunction::CT_SetFrequency);
    call.Arg(cardId).Arg(frequencyHz);
    return call.Return(
        OnCard(call, cardId, [&](CardSession& card) -> std::int32_t { return card.SetCounterRate(frequencyHz); }));
}

// Unlike the settings of the channel list calls, all four of these are handed to the card, in
// parameter order.
QUARNV2_EXPORT int32_t QUARNV2_CALL ConfigCard(int32_t cardId, int32_t setting1, int32_t setting2, int32_t setting3,
                                               int32_t setting4) {
    LibraryCall call(LibraryFunction::ConfigCard);
    call.Arg(cardId).Arg(setting1).Arg(setting2).Arg(setting3).Arg(setting4);
    return call.Return(OnCard(call, cardId, [&](CardSession& card) -> std::int32_t {
        return card.ConfigCard(setting1, setting2, setting3, setting4);
    }));
}

// Any value but 0 turns streaming on. The trace keeps the number as passed, so 2 shows as 2 while
// the card gets true.
QUARNV2_EXPORT int32_t QUARNV2_CALL SetStreamingMode(int32_t cardId, uint8_t streaming) {
    LibraryCall call(LibraryFunction::SetStreamingMode);
    call.Arg(cardId).Arg(static_cast<std::int32_t>(streaming));
    return call.Return(
        OnCard(call, cardId, [&](CardSession& card) -> std::int32_t { return card.SetStreamingMode(streaming != 0); }));
}

// ConfigMeasure, StartMeasure and StopMeasure keep no state at this level and do not look at the
// order they are called in; they pass the session's answer on.
QUARNV2_EXPORT int32_t QUARNV2_CALL ConfigMeasure(int32_t cardId) {
    LibraryCall call(LibraryFunction::ConfigMeasure);
    call.Arg(cardId);
    return call.Return(OnCard(call, cardId, [](CardSession& card) -> std::int32_t { return card.ConfigMeasure(); }));
}

QUARNV2_EXPORT int32_t QUARNV2_CALL StartMeasure(int32_t cardId) {
    LibraryCall call(LibraryFunction::StartMeasure);
    call.Arg(cardId);
    return call.Return(OnCard(call, cardId, [](CardSession& card) -> std::int32_t { return card.StartMeasure(); }));
}

QUARNV2_EXPORT int32_t QUARNV2_CALL StopMeasure(int32_t cardId) {
    LibraryCall call(LibraryFunction::StopMeasure);
    call.Arg(cardId);
    return call.Return(OnCard(call, cardId, [](CardSession& card) -> std::int32_t { return card.StopMeasure(); }));
}

QUARNV2_EXPORT int32_t QUARNV2_CALL AD_GetNumberOfValues(int32_t cardId, uint32_t* readyCount) {
    LibraryCall call(LibraryFunction::AD_GetNumberOfValues);
    call.Arg(cardId).Address(readyCount);
    // Waits before OnCard, so the delay also applies to a forced result or an unknown card ID, and
    // the count is taken after the wait, not before it.
    call.Library().WaitQueryLatency();
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  return readyCount == nullptr ? kNullPointer : card.AnalogValuesReady(*readyCount);
                              }),
                       readyCount);
}

// Differs from AD_GetNumberOfValues in the count it asks for; the wait comes first here too.
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_GetNumberOfValues(int32_t cardId, uint32_t* readyCount) {
    LibraryCall call(LibraryFunction::CT_GetNumberOfValues);
    call.Arg(cardId).Address(readyCount);
    call.Library().WaitQueryLatency();
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  return readyCount == nullptr ? kNullPointer : card.CounterValuesReady(*readyCount);
                              }),
                       readyCount);
}

QUARNV2_EXPORT int32_t QUARNV2_CALL AD_ReadData(int32_t cardId, int32_t channel, int32_t* rawValues, double* voltages,
                                                uint32_t* count, int32_t setting1, int32_t setting2) {
    LibraryCall call(LibraryFunction::AD_ReadData);
    // InOut notes the count now, since the read may change it: a program that asks for 100 and
    // gets 40 leaves &100 among the arguments and [40] after the result. The buffers show only as
    // & or null; their contents are not traced.
    call.Arg(cardId).Arg(channel).Address(rawValues).Address(voltages).InOut(count).Arg(setting1).Arg(setting2);
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  // All three are required, even when a program wants just one of
                                  // the two buffers.
                                  if (rawValues == nullptr || voltages == nullptr || count == nullptr) {
                                      return kNullPointer;
                                  }
                                  return card.ReadAnalog(channel, rawValues, voltages, *count);
                              }),
                       count);
}

// Has a single buffer of integers where AD_ReadData needs one for raw values and one for voltages.
// The two settings end in the trace.
QUARNV2_EXPORT int32_t QUARNV2_CALL CT_ReadData(int32_t cardId, int32_t channel, int32_t* values, uint32_t* count,
                                                int32_t setting1, int32_t setting2) {
    LibraryCall call(LibraryFunction::CT_ReadData);
    call.Arg(cardId).Arg(channel).Address(values).InOut(count).Arg(setting1).Arg(setting2);
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  if (values == nullptr || count == nullptr) return kNullPointer;
                                  return card.ReadCounter(channel, values, *count);
                              }),
                       count);
}

// Takes no channel: ReadTtl gets only the buffer and the count.
QUARNV2_EXPORT int32_t QUARNV2_CALL TTL_ReadData(int32_t cardId, uint32_t* values, uint32_t* count, int32_t setting1,
                                                 int32_t setting2) {
    LibraryCall call(LibraryFunction::TTL_ReadData);
    call.Arg(cardId).Address(values).InOut(count).Arg(setting1).Arg(setting2);
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  if (values == nullptr || count == nullptr) return kNullPointer;
                                  return card.ReadTtl(values, *count);
                              }),
                       count);
}

QUARNV2_EXPORT int32_t QUARNV2_CALL Realtime_AddFFTEntry(int32_t cardId, int32_t setting1, int32_t setting2,
                                                         int32_t setting3, double setting4, int32_t setting5,
                                                         int32_t setting6, int32_t setting7, int32_t* entryNumber) {
    LibraryCall call(LibraryFunction::Realtime_AddFFTEntry);
    call.Arg(cardId)
        .Arg(setting1)
        .Arg(setting2)
        .Arg(setting3)
        .Arg(setting4)
        .Arg(setting5)
        .Arg(setting6)
        .Arg(setting7)
        .Address(entryNumber);
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  if (entryNumber == nullptr) return kNullPointer;
                                  // setting4 is a double and the list holds the integers, so it
                                  // travels separately. The list therefore skips a number: its
                                  // fourth element is setting5. The trace keeps the order of the
                                  // parameters.
                                  return card.AddSpectrumEntry(
                                      {setting1, setting2, setting3, setting5, setting6, setting7}, setting4,
                                      *entryNumber);
                              }),
                       entryNumber);
}

QUARNV2_EXPORT int32_t QUARNV2_CALL Realtime_FFT_ReadData(int32_t cardId, int32_t setting1, double* spectrum,
                                                          int32_t* count) {
    LibraryCall call(LibraryFunction::Realtime_FFT_ReadData);
    call.Arg(cardId).Arg(setting1).Address(spectrum).InOut(count);
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  if (spectrum == nullptr || count == nullptr) return kNullPointer;
                                  // The count is signed here, unlike in the other ReadData calls,
                                  // so it can be negative: -1 is turned away with kCountTooLarge,
                                  // having been traced as &-1, while 0 goes on to ReadSpectrum.
                                  if (*count < 0) return kCountTooLarge;
                                  return card.ReadSpectrum(setting1, spectrum, *count);
                              }),
                       count);
}

// Delivers one value, so there is no count to pass in or out. The three settings are traced only,
// and after success the trace shows the voltage.
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_ReadSingleVoltage(int32_t cardId, int32_t channel, int32_t setting1,
                                                         int32_t setting2, int32_t setting3, double* voltage) {
    LibraryCall call(LibraryFunction::AD_ReadSingleVoltage);
    call.Arg(cardId).Arg(channel).Arg(setting1).Arg(setting2).Arg(setting3).Address(voltage);
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  return voltage == nullptr ? kNullPointer : card.ReadSingleVoltage(channel, *voltage);
                              }),
                       voltage);
}

// The card gets the channel and the mode; setting1 is traced only.
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_SetIEPE(int32_t cardId, int32_t channel, int32_t mode, int32_t setting1) {
    LibraryCall call(LibraryFunction::AD_SetIEPE);
    call.Arg(cardId).Arg(channel).Arg(mode).Arg(setting1);
    return call.Return(
        OnCard(call, cardId, [&](CardSession& card) -> std::int32_t { return card.SetInputMode(channel, mode); }));
}

// Takes no channel, so a program can't limit it to one input.
QUARNV2_EXPORT int32_t QUARNV2_CALL AD_ResetIEPE(int32_t cardId) {
    LibraryCall call(LibraryFunction::AD_ResetIEPE);
    call.Arg(cardId);
    return call.Return(OnCard(call, cardId, [](CardSession& card) -> std::int32_t { return card.ResetInputModes(); }));
}

// A null state is refused before ReadPin, so such a call never gets as far as the pins. On failure
// the trace shows the code alone, without a state.
QUARNV2_EXPORT int32_t QUARNV2_CALL TTL_ReadBit(int32_t cardId, int32_t pin, int32_t* state) {
    LibraryCall call(LibraryFunction::TTL_ReadBit);
    call.Arg(cardId).Arg(pin).Address(state);
    return call.Return(OnCard(call, cardId,
                              [&](CardSession& card) -> std::int32_t {
                                  return state == nullptr ? kNullPointer : card.ReadPin(pin, *state);
                              }),
                       state);
}

// The state goes on as passed. Folding values other than 0 to 1 is left to DigitalPins::Write, so
// a 5 is traced as 5.
QUARNV2_EXPORT int32_t QUARNV2_CALL TTL_WriteBit(int32_t cardId, int32_t pin, int32_t state) {
    LibraryCall call(LibraryFunction::TTL_WriteBit);
    call.Arg(cardId).Arg(pin).Arg(state);
    return call.Return(
        OnCard(call, cardId, [&](CardSession& card) -> std::int32_t { return card.WritePin(pin, state); }));
}

QUARNV2_EXPORT int32_t QUARNV2_CALL DA_WriteChannelVoltage(int32_t cardId, int32_t channel, double voltage) {
    LibraryCall call(LibraryFunction::DA_WriteChannelVoltage);
    call.Arg(cardId).Arg(channel).Arg(voltage);
    return call.Return(OnCard(
        call, cardId, [&](CardSession& card) -> std::int32_t { return card.WriteAnalogOutput(channel, voltage); }));
}

}  // extern "C"
