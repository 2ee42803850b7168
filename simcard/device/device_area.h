// The device's lasting state as one block of plain data: the cards' signals,
// input modes, pins, outputs, whether they are plugged in, their external
// trigger and who measures with them. A card of its own keeps this block in
// the process's memory; the shared card keeps it in memory that every process
// of the user maps (shared_area.h), so its layout is fixed: a magic number,
// the layout version and the block's size first, then the table of attached
// processes, which no later layout may move; no pointers; and every field that
// two processes touch is a lock-free atomic (a double kept as its 64 bits).
// There is no lock: a process killed in the middle of anything leaves nothing
// held. Several fields that must be seen together (a signal; a new owner
// and what it measures) are written between two counters, and a reader
// retries while they differ (device_card.cpp). The writer between the counters
// has claimed them with its identity, so that the gap a killed writer leaves
// is closed by the next writer or by a reader that finds it dead.
//
// Layout version 3 (version 1 had neither the claims nor the PID namespace,
// version 2 no stream): the part up to the table of attached processes is as
// it was.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "card_numbers.h"

constexpr std::uint32_t kDeviceAreaMagic = 0x4e524155;  // "UARN"
constexpr std::uint32_t kDeviceAreaLayoutVersion = 3;
constexpr int kDeviceAreaCards = 64;
constexpr int kAttachedProcessSlots = 64;
constexpr int kAreaAnalogInputs = 16;
constexpr int kAreaCounters = 4;
constexpr int kAreaAnalogOutputs = 4;
constexpr std::size_t kAreaSerialBytes = 32;
constexpr std::size_t kAreaNameBytes = 64;
constexpr std::size_t kAreaProgramBytes = 32;
// Room for a recording's path, so that a signal played from a file fits the
// record without a new layout.
constexpr std::size_t kAreaRecordingPathBytes = 256;
// The ring of a card's published stream, in 64-bit words (a power of two)
// of two volts each: 64 KiB a card, two passes of bradask's four blocks of
// 2000 values.
constexpr std::uint32_t kAreaStreamWords = 8192;

// The record's layout is fixed; the card it holds has the model's channels,
// and its pins and channel lists fit 32-bit masks.
static_assert(kAreaAnalogInputs == kAnalogInputCount, "the record holds every analog input");
static_assert(kAreaCounters == kCounterCount, "the record holds every counter");
static_assert(kAreaAnalogOutputs == kAnalogOutputCount, "the record holds every analog output");
static_assert(kAnalogInputCount <= 32 && kCounterCount <= 32 && kTtlLineCount <= 32, "channels and pins fit a mask");

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the shared card needs lock-free 64-bit atomics");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the shared card needs lock-free 32-bit atomics");
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "the shared card needs lock-free 32-bit atomics");

// A text kept in 64-bit atomic words, NUL-padded.
template <std::size_t Bytes>
struct AtomicText {
    static_assert(Bytes % 8 == 0, "whole words");
    std::atomic<std::uint64_t> words[Bytes / 8];
};

// One analog input's signal. The kind is AnalogSignalKind's number.
struct AreaSignal {
    std::atomic<std::int32_t> kind;
    std::atomic<std::int32_t> outputChannel;
    std::atomic<std::uint64_t> frequencyBits, amplitudeBits, offsetBits;
    std::atomic<std::uint64_t> recordingScaleBits;
    AtomicText<kAreaRecordingPathBytes> recordingPath;
};

// What the owner of a measurement delivers, published while someone watches
// (device_stream.h): a watcher's lease, the measurement it belongs to, and a
// ring of records, each a header word, the first sample's number and the
// volts as floats, two to a word.
struct AreaStream {
    std::atomic<std::int64_t> watchedUntil;  // system monotonic microseconds; 0: nobody watches
    std::atomic<std::uint32_t> measurement;  // counts the measurements started
    std::atomic<std::uint64_t> reserved;     // words written or being written
    std::atomic<std::uint64_t> published;    // words written whole
    std::atomic<std::uint64_t> words[kAreaStreamWords];
};

struct CardRecord {
    // Written once, when the area is made.
    std::atomic<std::int32_t> cardId;
    AtomicText<kAreaSerialBytes> serialNumber;
    AtomicText<kAreaNameBytes> name;

    // Bit 0: plugged in; the rest counts the plug-ins, so that a session
    // notices that the card was away.
    std::atomic<std::uint32_t> presence;

    // The signals; the generation moves on with every change, so that a
    // running measurement takes it into effect from its next values on. The
    // writer is the ProcessIdentity of the process between the counters (0:
    // none).
    std::atomic<std::uint64_t> signalWriter;
    std::atomic<std::uint32_t> signalWritesBegun, signalWritesEnded;
    std::atomic<std::uint32_t> signalGeneration;
    AreaSignal analog[kAreaAnalogInputs];
    std::atomic<std::uint64_t> noiseBits;
    std::atomic<std::uint64_t> counterFrequencyBits[kAreaCounters];
    std::atomic<std::uint32_t> fixedPins;  // bit n: pin n is an input only

    // What programs set.
    std::atomic<std::uint32_t> pinStates;  // bit n: pin n high
    std::atomic<std::int32_t> inputModes[kAreaAnalogInputs];
    std::atomic<std::uint64_t> outputBits[kAreaAnalogOutputs];

    // The external trigger: its mode, the delay after StartMeasure, and the
    // events that the panel fired (their count and the last one's time on the
    // system's monotonic clock). The mode is a TriggerMode's number.
    std::atomic<std::int32_t> triggerMode;
    std::atomic<std::uint64_t> triggerDelayBits;
    std::atomic<std::uint32_t> triggerEvents;
    std::atomic<std::int64_t> lastTriggerMicroseconds;

    // The measurement's owner (a ProcessIdentity, 0: none) and what it
    // measures, for the panel, taken and written together between the
    // measure counters (clearing the owner needs no counters: no owner shows
    // no measurement); the counters are the owner's, stored relaxed.
    std::atomic<std::uint64_t> owner;
    std::atomic<std::uint64_t> measureWriter;
    std::atomic<std::uint32_t> measureWritesBegun, measureWritesEnded;
    AtomicText<kAreaProgramBytes> ownerProgram;
    std::atomic<std::uint64_t> analogRateBits, counterRateBits;
    std::atomic<std::uint32_t> analogChannels, counterChannels, ttlLines;  // bit masks
    std::atomic<std::uint32_t> waitingForTrigger;
    std::atomic<std::uint64_t> valuesDelivered;
    std::atomic<std::uint32_t> overruns;
    std::atomic<std::uint64_t> latestVoltsBits[kAreaAnalogInputs];

    // Layout version 3.
    AreaStream stream;
};

struct DeviceArea {
    // The part that every layout keeps where it is.
    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> layoutVersion;
    std::atomic<std::uint64_t> size;
    std::atomic<std::uint64_t> attached[kAttachedProcessSlots];  // ProcessIdentity, 0: free

    // Layout version 2. The PID namespace of the processes that share the
    // area (its inode number; 0: unknown): process identities are only
    // comparable within one.
    std::atomic<std::uint64_t> pidNamespace;
    std::atomic<std::uint32_t> cardCount;
    CardRecord cards[kDeviceAreaCards];
};

// The cards an area holds, for a range-for: its first cardCount records
// (the count read once, with acquire), never more than it has room for.
struct AreaCardRange {
    CardRecord* first;
    CardRecord* last;
    CardRecord* begin() const { return first; }
    CardRecord* end() const { return last; }
};
AreaCardRange AreaCards(DeviceArea& area);

// What every layout keeps at the start: enough to tell who uses an area that
// is not of this layout.
constexpr std::size_t kDeviceAreaStableBytes = offsetof(DeviceArea, pidNamespace);
static_assert(kDeviceAreaStableBytes == 16 + 8 * kAttachedProcessSlots, "the attach table stays where it was");

static_assert(std::is_standard_layout_v<DeviceArea>, "a block of plain data");
static_assert(std::is_trivially_destructible_v<DeviceArea>, "a block of plain data");

// Doubles and texts in and out of atomics.
std::uint64_t BitsOf(double value);
double DoubleOf(std::uint64_t bits);
double LoadDouble(const std::atomic<std::uint64_t>& bits);
void StoreDouble(std::atomic<std::uint64_t>& bits, double value);

// A text longer than the room is cut; the last byte stays NUL.
void StoreTextWords(std::atomic<std::uint64_t>* words, std::size_t wordCount, std::string_view value);
std::string LoadTextWords(const std::atomic<std::uint64_t>* words, std::size_t wordCount);

template <std::size_t Bytes>
void StoreText(AtomicText<Bytes>& text, std::string_view value) {
    StoreTextWords(text.words, Bytes / 8, value);
}
template <std::size_t Bytes>
std::string LoadText(const AtomicText<Bytes>& text) {
    return LoadTextWords(text.words, Bytes / 8);
}
