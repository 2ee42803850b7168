// Fuzzes the simulated card's whole C interface: each input is a sequence of
// calls of every exported function with arbitrary arguments (card IDs,
// channels, rates of 0, below 0, NaN, infinite, 1e-300 and 1e300, counts
// beyond the card's buffer, null pointers), as a careless program might make
// them. Every caller buffer is allocated with exactly the elements the call is
// given, so AddressSanitizer sees a write past the count, and is filled with
// a canary, so a write past the count the call reports is seen too.
//
// Invariants: no crash, no hang, no write outside what the caller owns, no
// write beyond the count reported back, an invalid rate never accepted, and
// every error number described with its NUL before the last byte of the
// caller's buffer (QUARNV2_DESCRIPTION_SIZE).
//
// The library holds one simulated card per process, made at its first call
// from the environment: LLVMFuzzerInitialize puts the settings of one card
// variant there (chosen at build time, QUARN_FUZZ_CARD), and every input
// starts by stopping the measurement and clearing the lists of each card.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "library_functions.h"
#include "quarnv2dll.h"
#include "shared_area.h"

#ifndef QUARN_FUZZ_CARD
#define QUARN_FUZZ_CARD "realistic"
#endif

namespace {

// The card's buffer holds this many values per channel, so that a count
// beyond what a read may deliver stays small enough to allocate: up to 16
// channels of a scan make kLargestBuffer values.
constexpr std::uint32_t kCardBufferValues = 256;
constexpr std::uint32_t kLargestBuffer = 16 * kCardBufferValues;
constexpr std::size_t kDescriptionBufferSize = QUARNV2_DESCRIPTION_SIZE;
constexpr int kMostCallsPerInput = 256;

struct CardVariant {
    const char* name;
    const char* settings;  // QUARNSIM, lines separated by ';'
    const char* trace;     // QUARNSIM_TRACE, or null
};

// The realistic card with its real clock (count queries answer at once here),
// a scripted card on the virtual clock with every kind of signal and
// scenario line, and the realistic card shared (a shared card of the run's
// own, removed at its end).
const CardVariant kVariants[] = {
    {"realistic", "query_latency 0;buffer 256", nullptr},
    {"scripted",
     "clock virtual 1000;buffer 256;query_latency 0;noise 0.001;"
     "card 0 QV2-1 Fuzz;card 1 QV2-2;card 2147483647 QV2-3 Hoechste ID;"
     "analog 0 index;analog 1 sequence 1 -2.5 1e300 -1e300 0;analog 2 sine 0 5;analog 3 constant -9.99;"
     "analog 4 sine 1000000 10 -10;analog 5 output 1;analog 6 sine 0.000001 1;analog 7 sine 48.8 2.5;"
     "counter 0 sequence 5 -2147483648 2147483647;counter 1 frequency 0.001;counter 2 frequency 10000000;"
     "ttl sequence 0 65535 4294967295;pin 3 sequence 0 1 2;pin 4 fixed;trigger after 0.005;"
     "spectrum values 2.5 0 1e300 -1;ready CT 0 5 100000 4294967295;deliver AD 7 4096 0 100;"
     "deliver TTL 1 0 4294967295;deliver FFT 3 513 0;describe 77 Simulierter Fehler;"
     "describe -7 "
     "Eine Beschreibung von 178 Zeichen, so lang wie eine sein darf: ihre NUL faellt noch in die"
     " ersten 179 Bytes des Puffers von 180, den ein Programm gibt............................;"
     "fail GetSerialNumber 2-3 0;fail AD_ReadData 10-12 -3;fail StopMeasure 20 77;fail GetFirstDevice 5 -1",
     "/dev/null"},
    {"shared", "query_latency 0;buffer 256;trigger after 0.005;analog 5 output 1", nullptr},
};

[[noreturn]] void Violated(const char* what) {
    std::fprintf(stderr, "library_fuzz: %s\n", what);
    std::abort();
}

void Check(bool condition, const char* what) {
    if (!condition) Violated(what);
}

// The input, taken from the front; zeros once it is used up.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t Word() {
        std::uint32_t word = 0;
        for (int index = 0; index < 4; ++index) word = (word << 8) | Byte();
        return word;
    }
    template <typename Value, std::size_t N>
    Value OneOf(const Value (&values)[N]) {
        return values[Byte() % N];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const std::int32_t kCardIds[] = {
    0, 1, 2, -1, 2, 99, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
const std::int32_t kIntegers[] = {0,
                                  1,
                                  2,
                                  3,
                                  4,
                                  7,
                                  9,
                                  14,
                                  15,
                                  16,
                                  17,
                                  -1,
                                  -2,
                                  255,
                                  256,
                                  65535,
                                  std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max()};
const double kDoubles[] = {0.0,
                           -0.0,
                           -1000.0,
                           std::nan(""),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           1e-300,
                           1e300,
                           std::numeric_limits<double>::denorm_min(),
                           0.0099,
                           0.01,
                           1.0,
                           1000.0,
                           5000.0,
                           50000.0,
                           200000.0,
                           200000.5,
                           10.0,
                           -10.0,
                           10.5,
                           2.5,
                           -2.5};
const std::uint32_t kCounts[] = {0,
                                 1,
                                 2,
                                 3,
                                 4,
                                 7,
                                 16,
                                 100,
                                 255,
                                 256,
                                 257,
                                 513,
                                 1024,
                                 2000,
                                 4096,
                                 4097,
                                 1u << 20,
                                 0x80000000u,
                                 std::numeric_limits<std::uint32_t>::max()};

std::int32_t CardId(Input& input) {
    return input.Byte() % 8 == 0 ? static_cast<std::int32_t>(input.Word()) : input.OneOf(kCardIds);
}
std::int32_t Integer(Input& input) {
    return input.Byte() % 8 == 0 ? static_cast<std::int32_t>(input.Word()) : input.OneOf(kIntegers);
}
double Double(Input& input) {
    if (input.Byte() % 8 != 0) return input.OneOf(kDoubles);
    const std::uint64_t high = input.Word();
    const std::uint64_t bits = (high << 32) | input.Word();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
std::uint32_t Count(Input& input) { return input.Byte() % 8 == 0 ? input.Word() : input.OneOf(kCounts); }
// One pointer argument in eight is null.
bool Null(Input& input) { return input.Byte() % 8 == 0; }

// A caller's array: exactly the elements given (at most kLargestBuffer: a
// larger count is one the card must refuse or cannot fill), each byte a canary.
template <typename Value>
class Fenced {
public:
    explicit Fenced(std::uint32_t count, bool null = false)
        : size_(null ? 0 : std::min(count, kLargestBuffer)), values_(null ? nullptr : new Value[size_]) {
        if (values_) std::memset(values_.get(), kCanary, size_ * sizeof(Value));
    }
    Value* Get() { return values_.get(); }
    // Nothing was written from element `from` on.
    bool UntouchedFrom(std::size_t from) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(values_.get());
        for (std::size_t at = from * sizeof(Value); at < size_ * sizeof(Value); ++at) {
            if (bytes[at] != kCanary) return false;
        }
        return true;
    }

private:
    static constexpr unsigned char kCanary = 0xa5;
    std::size_t size_;
    std::unique_ptr<Value[]> values_;
};

// Describes an error number into a buffer of exactly the library's size.
void CheckDescription(std::int32_t cardId, std::int32_t code) {
    Fenced<char> description(kDescriptionBufferSize);
    const std::int32_t result = GetErrorDescription(cardId, code, description.Get());
    if (result != 0) return;  // a scripted failure of the description itself
    Check(std::memchr(description.Get(), '\0', kDescriptionBufferSize - 1) != nullptr,
          "a description without its NUL before the buffer's last byte");
}

void CheckText(const char* text) {
    if (text != nullptr) Check(std::strlen(text) < 4096, "a text without an end");
}

bool IsValidRate(double rate) { return rate >= 0.01 && rate <= 200000.0; }

// A read's array and count: the count given, and after the call the count
// reported (at most the one given) with nothing written beyond it.
template <typename Value>
void CheckRead(std::int32_t result, std::uint32_t given, const std::uint32_t* count, const Fenced<Value>& values) {
    if (count == nullptr) return;
    if (result != 0) {
        Check(values.UntouchedFrom(0), "a failed read wrote values");
        return;
    }
    Check(*count <= given, "a read reported more than it was asked for");
    Check(values.UntouchedFrom(*count), "a read wrote beyond the count it reported");
}

std::int32_t PlayOneCall(Input& input) {
    const std::int32_t card = CardId(input);
    // A case per function of the table, by name: one left out does not compile.
    const auto function = static_cast<LibraryFunction>(input.Byte() % kLibraryFunctionCount);
    // Taken in order here: the order in which a call's arguments are
    // evaluated differs between compilers, and the replay build is another.
    std::int32_t n[7];
    for (std::int32_t& value : n) value = Integer(input);
    switch (function) {
        case LibraryFunction::GetFirstDevice: return GetFirstDevice();
        case LibraryFunction::GetCardIDBySerial: {
            std::string serial;
            switch (input.Byte() % 4) {
                case 0: serial = "QV2-104233"; break;
                case 1: serial = "QV2-2"; break;
                case 2: {
                    const std::size_t length = input.Byte();
                    serial.assign(length, static_cast<char>(input.Byte()));
                    break;
                }
                default: serial = "";
            }
            const bool nullSerial = Null(input);
            std::unique_ptr<char[]> text(new char[serial.size() + 1]);
            std::memcpy(text.get(), serial.c_str(), serial.size() + 1);
            Fenced<std::int32_t> cardId(1, Null(input));
            const std::int32_t result = GetCardIDBySerial(nullSerial ? nullptr : text.get(), cardId.Get());
            if (result != 0 && cardId.Get() != nullptr) Check(cardId.UntouchedFrom(0), "a failed search wrote the ID");
            return result;
        }
        case LibraryFunction::GetSerialNumber: CheckText(GetSerialNumber(card)); return 0;
        case LibraryFunction::GetCardName: CheckText(GetCardName(card)); return 0;
        case LibraryFunction::GetErrorDescription: CheckDescription(card, n[0]); return 0;
        case LibraryFunction::GetSoftwareExtension: {
            Fenced<std::uint32_t> flags(1, Null(input));
            return GetSoftwareExtension(card, flags.Get());
        }
        case LibraryFunction::ClearAllChannelLists: return ClearAllChannelLists(card);
        case LibraryFunction::AD_AddChannelToList: return AD_AddChannelToList(card, n[0], n[1], n[2], n[3]);
        case LibraryFunction::CT_AddChannelToList: return CT_AddChannelToList(card, n[0], n[1]);
        case LibraryFunction::TTL_AddChannelToList: return TTL_AddChannelToList(card, n[0], n[1], n[2]);
        case LibraryFunction::CT_FrequencyCounter: return CT_FrequencyCounter(card, n[0], n[1], n[2], n[3]);
        case LibraryFunction::CT_PeriodCounter: return CT_PeriodCounter(card, n[0], n[1], n[2], n[3]);
        case LibraryFunction::CT_PulswidthCounter: return CT_PulswidthCounter(card, n[0], n[1], n[2], n[3]);
        case LibraryFunction::CT_ImpulseCounter: return CT_ImpulseCounter(card, n[0], n[1], n[2], n[3]);
        case LibraryFunction::CT_IncrementalCounter:
            return CT_IncrementalCounter(card, n[0], n[1], n[2], n[3], n[4], n[5], n[6]);
        case LibraryFunction::AD_SetFrequency:
        case LibraryFunction::CT_SetFrequency: {
            const double rate = Double(input);
            const std::int32_t result =
                input.Byte() % 2 == 0 ? AD_SetFrequency(card, rate) : CT_SetFrequency(card, rate);
            if (!IsValidRate(rate)) Check(result != 0, "an invalid rate was accepted");
            return result;
        }
        case LibraryFunction::ConfigCard: return ConfigCard(card, n[0], n[1], n[2], n[3]);
        case LibraryFunction::SetStreamingMode: return SetStreamingMode(card, input.Byte());
        case LibraryFunction::ConfigMeasure: return ConfigMeasure(card);
        case LibraryFunction::StartMeasure: return StartMeasure(card);
        case LibraryFunction::StopMeasure: return StopMeasure(card);
        case LibraryFunction::AD_GetNumberOfValues:
        case LibraryFunction::CT_GetNumberOfValues: {
            Fenced<std::uint32_t> ready(1, Null(input));
            return input.Byte() % 2 == 0 ? AD_GetNumberOfValues(card, ready.Get())
                                         : CT_GetNumberOfValues(card, ready.Get());
        }
        case LibraryFunction::AD_ReadData: {
            const std::int32_t channel = n[0];
            const std::uint32_t given = Count(input);
            Fenced<std::int32_t> raw(given, Null(input));
            Fenced<double> volts(given, Null(input));
            Fenced<std::uint32_t> count(1, Null(input));
            if (count.Get() != nullptr) *count.Get() = given;
            const std::int32_t result = AD_ReadData(card, channel, raw.Get(), volts.Get(), count.Get(), n[1], n[2]);
            if (raw.Get() != nullptr && volts.Get() != nullptr) {
                CheckRead(result, given, count.Get(), raw);
                CheckRead(result, given, count.Get(), volts);
            }
            return result;
        }
        case LibraryFunction::CT_ReadData: {
            const std::int32_t channel = n[0];
            const std::uint32_t given = Count(input);
            Fenced<std::int32_t> values(given, Null(input));
            Fenced<std::uint32_t> count(1, Null(input));
            if (count.Get() != nullptr) *count.Get() = given;
            const std::int32_t result = CT_ReadData(card, channel, values.Get(), count.Get(), n[1], n[2]);
            if (values.Get() != nullptr) CheckRead(result, given, count.Get(), values);
            return result;
        }
        case LibraryFunction::TTL_ReadData: {
            const std::uint32_t given = Count(input);
            Fenced<std::uint32_t> values(given, Null(input));
            Fenced<std::uint32_t> count(1, Null(input));
            if (count.Get() != nullptr) *count.Get() = given;
            const std::int32_t result = TTL_ReadData(card, values.Get(), count.Get(), n[0], n[1]);
            if (values.Get() != nullptr) CheckRead(result, given, count.Get(), values);
            return result;
        }
        case LibraryFunction::Realtime_AddFFTEntry: {
            // Mostly a valid entry, so that spectra get read.
            const bool valid = input.Byte() % 2 == 0;
            const std::int32_t channel = valid ? input.Byte() % 16 : n[0];
            Fenced<std::int32_t> entry(1, Null(input));
            return valid
                       ? Realtime_AddFFTEntry(card, channel, 0, 0, Double(input), 0, 0, 0, entry.Get())
                       : Realtime_AddFFTEntry(card, channel, n[1], n[2], Double(input), n[3], n[4], n[5], entry.Get());
        }
        case LibraryFunction::Realtime_FFT_ReadData: {
            const std::int32_t entry = n[0];
            const std::int32_t given = static_cast<std::int32_t>(Count(input));
            Fenced<double> spectrum(given < 0 ? 0 : static_cast<std::uint32_t>(given), Null(input));
            Fenced<std::int32_t> count(1, Null(input));
            if (count.Get() != nullptr) *count.Get() = given;
            const std::int32_t result = Realtime_FFT_ReadData(card, entry, spectrum.Get(), count.Get());
            if (spectrum.Get() != nullptr && count.Get() != nullptr) {
                if (result != 0) {
                    Check(spectrum.UntouchedFrom(0), "a failed spectrum read wrote values");
                } else {
                    Check(*count.Get() >= 0 && *count.Get() <= given, "a spectrum count out of range");
                    Check(spectrum.UntouchedFrom(static_cast<std::size_t>(*count.Get())),
                          "a spectrum read wrote beyond the count it reported");
                }
            }
            return result;
        }
        case LibraryFunction::AD_ReadSingleVoltage: {
            Fenced<double> voltage(1, Null(input));
            return AD_ReadSingleVoltage(card, n[0], n[1], n[2], n[3], voltage.Get());
        }
        case LibraryFunction::AD_SetIEPE: return AD_SetIEPE(card, n[0], n[1], n[2]);
        case LibraryFunction::AD_ResetIEPE: return AD_ResetIEPE(card);
        case LibraryFunction::TTL_ReadBit:
        case LibraryFunction::TTL_WriteBit: {
            Fenced<std::int32_t> state(1, Null(input));
            return input.Byte() % 2 == 0 ? TTL_ReadBit(card, n[0], state.Get()) : TTL_WriteBit(card, n[1], n[2]);
        }
        case LibraryFunction::DA_WriteChannelVoltage: return DA_WriteChannelVoltage(card, n[0], Double(input));
    }
    return 0;  // not reached: every function has its case
}

// Every input starts from cards that measure nothing and have empty lists.
void ResetCards() {
    for (const std::int32_t card : {0, 1, std::numeric_limits<std::int32_t>::max()}) {
        StopMeasure(card);
        ClearAllChannelLists(card);
        SetStreamingMode(card, 0);
        ConfigCard(card, 0, 0, 0, 0);
        AD_SetFrequency(card, 1000.0);
        CT_SetFrequency(card, 1000.0);
        AD_ResetIEPE(card);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const CardVariant& variant : kVariants) {
        if (std::strcmp(variant.name, QUARN_FUZZ_CARD) != 0) continue;
        std::string settings = variant.settings;
        if (std::strcmp(variant.name, "shared") == 0) {
            static const std::string kSharedCard = "fuzz-" + std::to_string(getpid());
            settings = "device shared " + kSharedCard + ";" + settings;
            std::atexit([] { SharedArea::Remove(kSharedCard); });
        }
        setenv("QUARNSIM", settings.c_str(), 1);
        unsetenv("QUARNSIM_SETTINGS");
        if (variant.trace != nullptr) {
            setenv("QUARNSIM_TRACE", variant.trace, 1);
        } else {
            unsetenv("QUARNSIM_TRACE");
        }
        return 0;
    }
    Violated("no such card variant: " QUARN_FUZZ_CARD);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ResetCards();
    Input input(data, size);
    for (int call = 0; call < kMostCallsPerInput && !input.Empty(); ++call) {
        const std::int32_t result = PlayOneCall(input);
        if (result != 0) CheckDescription(0, result);
    }
    return 0;
}
