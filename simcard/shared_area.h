// The memory of a shared card: one DeviceArea that every process of the user
// maps under one name. Linux: a POSIX shared memory object
// /quarnsim-<uid>[-<name>] of mode 0600; Windows: a file mapping
// Local\quarnsim-<user>[-<name>] in the session's namespace, of the file
// %LOCALAPPDATA%\quarnsim\<name>.card (default.card), so that the card keeps
// its state when no program holds it, as the shared memory object does.
//
// Opening makes the area when it is missing (O_EXCL first, so that exactly
// one process makes it and the others wait for its magic number), checks the
// owner, mode and size of one that exists, and makes anew an area of another
// layout, of the wrong size or corrupt when no live process is attached to
// it; otherwise it fails with a description of what to do. A process is
// attached while it has the area open (a slot of the area's table holds its
// identity); a process that ended without detaching counts as gone.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device_area.h"

// Why an area could not be opened, in the library's German and the panel's English.
struct AreaProblem {
    std::string german;
    std::string english;
};

class SharedArea {
public:
    // name: "" for the user's default card. make fills a new area (the magic
    // number is written after it returns).
    static std::unique_ptr<SharedArea> Open(const std::string& name, const std::function<void(DeviceArea&)>& make,
                                            AreaProblem& problem);
    // Removes the area's name (the tests' areas) or, on Windows, its file;
    // processes that have it open keep it until they end.
    static bool Remove(const std::string& name);
    // Whether the area's name exists (true also when it cannot be told: Open
    // then says why).
    static bool Exists(const std::string& name);
    // The system's name of the area.
    static std::string SystemName(const std::string& name);

    ~SharedArea();
    SharedArea(const SharedArea&) = delete;
    SharedArea& operator=(const SharedArea&) = delete;

    DeviceArea& Area() { return *area_; }
    const std::string& Name() const { return name_; }
    bool MadeNow() const { return madeNow_; }

private:
    SharedArea() = default;

    DeviceArea* area_ = nullptr;
    std::string name_;
    bool madeNow_ = false;
    int slot_ = -1;
#ifdef _WIN32
    void* mapping_ = nullptr;
#endif
};

// Attaches the process to an area's table (a free slot, or one whose
// process has ended); -1 when the table is full.
int AttachProcess(DeviceArea& area);
void DetachProcess(DeviceArea& area, int slot);
// The first live process attached to an area other than this one; 0: none.
std::uint64_t LiveAttachedProcess(const DeviceArea& area);
