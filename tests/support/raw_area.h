// A shared card as the library keeps it, seen from outside the library: the
// area under its name mapped without attaching to it, and other processes'
// identities read from /proc on the tests' own account, so that a test can
// inspect or damage what the library left there.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "device_area.h"
#include "process_identity.h"
#include "shared_area.h"

inline std::string AreaPath(const std::string& name) { return "/dev/shm" + SharedArea::SystemName(name); }

// The identity of another process, as the library packs it: its ID and the
// start time from field 22 of its stat entry.
inline ProcessIdentity IdentityOf(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string text;
    std::getline(file, text);
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
    }
    const auto start = static_cast<std::uint32_t>(std::stoull(field)) | 1u;
    return (static_cast<ProcessIdentity>(process) << 32) | start;
}

// The area of a card mapped as it is, without attaching to it.
class RawArea {
public:
    explicit RawArea(const std::string& name) {
        const int fd = open(AreaPath(name).c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return;
        void* mapped = mmap(nullptr, sizeof(DeviceArea), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (mapped != MAP_FAILED) area_ = static_cast<DeviceArea*>(mapped);
    }
    ~RawArea() {
        if (area_ != nullptr) munmap(area_, sizeof(DeviceArea));
    }
    RawArea(const RawArea&) = delete;
    RawArea& operator=(const RawArea&) = delete;
    DeviceArea* operator->() { return area_; }
    DeviceArea& operator*() { return *area_; }
    bool Mapped() const { return area_ != nullptr; }

private:
    DeviceArea* area_ = nullptr;
};
