/*
 * Judges whether a mapped area is usable, words the problems told to the user, and keeps the table
 * of attached processes. A maker fills an area and then calls Publish; an opener calls Fault and
 * attaches only when it returns None. The table lives in the shared memory and changes by
 * compare-and-swap alone, so processes can claim and free slots at the same moment without a lock.
 */
#include "shared_area.h"

#include <chrono>
#include <random>
#include <thread>

#include "shared_area_opening.h"

namespace area_opening {

std::string Shown(const std::string& name) { return name.empty() ? std::string("(default)") : name; }

AreaProblem Problem(std::string german, std::string english) {
    return AreaProblem{std::move(german), std::move(english)};
}

AreaFault Fault(const DeviceArea& area) {
    // Must come first: this acquire load pairs with the release store in Publish, so whoever sees
    // the magic also sees the size and layout stored before it, and the relaxed loads below
    // suffice.
    if (area.magic.load(std::memory_order_acquire) != kDeviceAreaMagic) return AreaFault::Corrupt;
    if (area.layoutVersion.load(std::memory_order_relaxed) != kDeviceAreaLayoutVersion) return AreaFault::OtherVersion;
    if (area.size.load(std::memory_order_relaxed) != sizeof(DeviceArea)) return AreaFault::WrongSize;
    // A count equal to kDeviceAreaCards still passes.
    if (area.cardCount.load(std::memory_order_relaxed) > static_cast<std::uint32_t>(kDeviceAreaCards)) {
        return AreaFault::Corrupt;
    }
    return AreaFault::None;
}

namespace {

struct FaultWords {
    AreaFault fault;
    const char* english;
    const char* german;
};
// The first is also the words of a fault that is none of these.
constexpr FaultWords kFaultWords[] = {
    {AreaFault::Corrupt, "corrupt", "beschaedigt"},
    {AreaFault::OtherVersion, "of another version", "andere Version"},
    {AreaFault::WrongSize, "of the wrong size", "falsche Groesse"},
};

const FaultWords& WordsOf(AreaFault fault) {
    for (const FaultWords& words : kFaultWords) {
        if (words.fault == fault) return words;
    }
    return kFaultWords[0];
}

}  // namespace

const char* EnglishFault(AreaFault fault) { return WordsOf(fault).english; }

const char* GermanFault(AreaFault fault) { return WordsOf(fault).german; }

void Publish(DeviceArea& area) {
    area.size.store(sizeof(DeviceArea), std::memory_order_relaxed);
    area.layoutVersion.store(kDeviceAreaLayoutVersion, std::memory_order_relaxed);
    area.magic.store(kDeviceAreaMagic, std::memory_order_release);
}

AreaProblem InUse(const std::string& name, AreaFault fault, std::uint32_t processId) {
    const std::string german = processId != 0 ? "Prozess " + std::to_string(processId) : std::string("ein Prozess");
    const std::string english = processId != 0 ? "process " + std::to_string(processId) : std::string("a process");
    return Problem("gemeinsame Karte " + Shown(name) + " " + GermanFault(fault) + ", " + german +
                       " benutzt sie: ihn beenden, dann neu starten",
                   "the shared card " + Shown(name) + " is " + EnglishFault(fault) + " and " + english +
                       " uses it: end that process, then try again");
}

// The random length, 0.2 to 2 ms, keeps processes that wait for one another from retrying in step.
void Pause(std::mt19937& random) {
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 2000)(random)));
}

}  // namespace area_opening

int AttachProcess(DeviceArea& area) {
    const ProcessIdentity self = OwnProcessIdentity();
    for (int slot = 0; slot < kAttachedProcessSlots; ++slot) {
        std::uint64_t current = area.attached[slot].load(std::memory_order_acquire);
        if (current == self) return slot;
        if (current != 0 && ProcessIsAlive(current)) continue;
        // Succeeds only while the slot still holds the value just judged free or dead; if another
        // process took it meanwhile, the search goes on with the next slot.
        if (area.attached[slot].compare_exchange_strong(current, self, std::memory_order_acq_rel)) return slot;
    }
    return -1;
}

void DetachProcess(DeviceArea& area, int slot) {
    // AttachProcess gave -1: there is no slot to free.
    if (slot < 0) return;
    std::uint64_t expected = OwnProcessIdentity();
    // Clears the slot only if it still holds this process's identity, so another's entry stays.
    area.attached[slot].compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

std::uint64_t LiveAttachedProcess(const DeviceArea& area) {
    const ProcessIdentity self = OwnProcessIdentity();
    for (const auto& slot : area.attached) {
        const std::uint64_t process = slot.load(std::memory_order_acquire);
        // Dead entries are skipped, not cleared; AttachProcess reuses their slots.
        if (process != 0 && process != self && ProcessIsAlive(process)) return process;
    }
    return 0;
}
