// The memory of a shared card: one DeviceArea that every process of the user
// maps under one name. Linux: the file /dev/shm/quarnsim-<uid>[-<name>] of
// mode 0600 (the POSIX shared memory object /quarnsim-<uid>[-<name>]);
// Windows: the file %LOCALAPPDATA%\quarnsim\<name>.card (default.card),
// mapped without a name, so that the card keeps its state when no program
// holds it, as the shared memory object does.
//
// Linux. Nothing is unlinked or made anew that is not proven stale, and every
// process that opens, makes or remakes a card at the same moment ends on the
// same area:
// - A new area is made and filled whole (its space reserved first with
//   posix_fallocate, so that a full /dev/shm is an error, never SIGBUS)
//   under a name of its maker's own, <area>~<maker's identity>-<n>, and
//   published with link(), which fails when the name exists: no process ever
//   sees an area that is not finished. The loser of two makers removes its
//   own and opens the winner's. A maker that dies leaves only its own name,
//   which the next maker removes once that identity is dead.
// - Every process that uses an area holds a shared flock() on it from before
//   it checks the area until it ends; the kernel drops it when the process
//   dies however it dies. So a process beyond the attach table is still seen
//   as a user, in any PID namespace.
// - An area that is not usable (corrupt, of another layout or size) is
//   replaced only by the process that holds its exclusive flock() (the claim:
//   nobody of this kind uses it, and at most one claims it), finds no live
//   process in its attach table (users of older layouts, which do not lock),
//   and finds the name still naming that very area (same inode) after the
//   claim. It then makes the new area whole under its own name as above and
//   rename()s it over the old one, atomically. Two remakers: one holds the
//   claim, the other cannot take it while it is held, and afterwards finds
//   the name naming another area and starts again. A remaker that dies half way:
//   the kernel drops its claim, the old area is still under the name, and its
//   own half-made area under its own name is removed later. A slow opener
//   that examined the old area long ago: it takes its shared lock before it
//   examines an area, so it either examined it before the claim (and then
//   the claim waited for it to let go, or it found the area stale itself and
//   competes for the claim) or after (and finds it stale, takes the claim
//   only after the remaker let go, and then finds the name naming the new
//   area). A valid area never becomes stale, so nothing an opener attached
//   to is ever replaced. Only a person's rm (or a library before layout 2,
//   which unlinks what it cannot use when no live process is in the table)
//   can still separate processes.
// - An area of size 0, or magic 0, can only come from a maker of a library
//   before layout 2 (which made it in place): it counts as being made for a
//   second from its last change, and as stale after.
// - A name taken by another user's entry (a file, a symlink, a folder) gives
//   -2 naming the entry's owner and what an administrator must do; a file of
//   the user's own of another mode than 0600 is not used either.
// - Identities are comparable only within one PID namespace: the area records
//   its processes' namespace, and a process of another one is refused with
//   -2 while any process uses the card (one that nobody uses it takes over).
//
// Windows. The card file is made with CREATE_NEW and no sharing, filled, and
// only then opened by others (sharing violations are waited for, bounded);
// every user holds it open for reading and writing, and maps it without a
// name (a named mapping could be another card's, whose file was deleted). A
// file that is not usable (0 bytes from a maker that died, corrupt, of
// another layout) is made anew in place by a process that could open it with
// no sharing at all, that is when no process has it open.
//
// A process is attached while it has the area open (a slot of the area's
// table holds its identity); a process that ended without detaching counts
// as gone. A child of a fork() detaches nothing of its parent's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device_area.h"
#include "process_identity.h"

// Why an area could not be opened, in the library's German and the panel's English.
struct AreaProblem {
    std::string german;
    std::string english;
};

// The processes that use an area: those in its attach table, and those that
// use it without a slot (the table was full); -1 where that cannot be told.
struct AreaUsers {
    int inTable = 0;
    int beyondTable = 0;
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
    // The system's name of the area (on Windows only the name that
    // descriptions give it: the mapping has none).
    static std::string SystemName(const std::string& name);

    ~SharedArea();
    SharedArea(const SharedArea&) = delete;
    SharedArea& operator=(const SharedArea&) = delete;

    DeviceArea& Area() { return *area_; }
    const std::string& Name() const { return name_; }
    bool MadeNow() const { return madeNow_; }
    AreaUsers Users() const;

private:
    SharedArea() = default;

    DeviceArea* area_ = nullptr;
    std::string name_;
    bool madeNow_ = false;
    int slot_ = -1;
    ProcessIdentity openedBy_ = 0;  // a child of a fork() detaches nothing
#ifdef _WIN32
    void* mapping_ = nullptr;
    void* file_ = nullptr;
#else
    int fd_ = -1;  // holds the shared lock while the process uses the area
    std::uint64_t device_ = 0, inode_ = 0;
#endif
};

// Attaches the process to an area's table (a free slot, or one whose
// process has ended); -1 when the table is full.
int AttachProcess(DeviceArea& area);
void DetachProcess(DeviceArea& area, int slot);
// The first live process attached to an area other than this one; 0: none.
std::uint64_t LiveAttachedProcess(const DeviceArea& area);
