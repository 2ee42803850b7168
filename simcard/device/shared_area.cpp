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

std::string Fault(const DeviceArea& area) {
    if (area.magic.load(std::memory_order_acquire) != kDeviceAreaMagic) return "corrupt";
    if (area.layoutVersion.load(std::memory_order_relaxed) != kDeviceAreaLayoutVersion) return "of another version";
    if (area.size.load(std::memory_order_relaxed) != sizeof(DeviceArea)) return "of the wrong size";
    if (area.cardCount.load(std::memory_order_relaxed) > static_cast<std::uint32_t>(kDeviceAreaCards)) return "corrupt";
    return std::string();
}

std::string GermanFault(const std::string& fault) {
    if (fault == "of another version") return "andere Version";
    if (fault == "of the wrong size") return "falsche Groesse";
    return "beschaedigt";
}

void Publish(DeviceArea& area) {
    area.size.store(sizeof(DeviceArea), std::memory_order_relaxed);
    area.layoutVersion.store(kDeviceAreaLayoutVersion, std::memory_order_relaxed);
    area.magic.store(kDeviceAreaMagic, std::memory_order_release);
}

AreaProblem InUse(const std::string& name, const std::string& fault, std::uint32_t processId) {
    const std::string german = processId != 0 ? "Prozess " + std::to_string(processId) : std::string("ein Prozess");
    const std::string english = processId != 0 ? "process " + std::to_string(processId) : std::string("a process");
    return Problem("gemeinsame Karte " + Shown(name) + " " + GermanFault(fault) + ", " + german +
                       " benutzt sie: ihn beenden, dann neu starten",
                   "the shared card " + Shown(name) + " is " + fault + " and " + english +
                       " uses it: end that process, then try again");
}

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
        if (area.attached[slot].compare_exchange_strong(current, self, std::memory_order_acq_rel)) return slot;
    }
    return -1;
}

void DetachProcess(DeviceArea& area, int slot) {
    if (slot < 0) return;
    std::uint64_t expected = OwnProcessIdentity();
    area.attached[slot].compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

std::uint64_t LiveAttachedProcess(const DeviceArea& area) {
    const ProcessIdentity self = OwnProcessIdentity();
    for (const auto& slot : area.attached) {
        const std::uint64_t process = slot.load(std::memory_order_acquire);
        if (process != 0 && process != self && ProcessIsAlive(process)) return process;
    }
    return 0;
}
