/*
 * Makes, opens and removes a block of memory that several processes share, and keeps a list in it
 * of the processes attached. Open either makes the block (attach, fill, publish) or joins an
 * existing one (wait, check, attach); the destructor detaches and unmaps. The magic number is
 * stored last, with release order, so a process that reads it with acquire order also sees
 * everything written before it. A block that fails the check is made anew only when no other live
 * process is attached. The block is a POSIX shared memory object or, on Windows, a mapped file.
 */
#include "shared_area.h"

#include <chrono>
#include <thread>

#include "process_identity.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace {

// How long an opener waits for the process that makes the area to finish.
constexpr auto kMakingWait = std::chrono::seconds(2);

std::string Shown(const std::string& name) { return name.empty() ? std::string("(default)") : name; }

AreaProblem Problem(std::string german, std::string english) {
    return AreaProblem{std::move(german), std::move(english)};
}

// What is wrong with a mapped area of the full size; empty when it is usable.
std::string Fault(const DeviceArea& area) {
    // The magic comes first: its acquire load pairs with the release in Publish, which is why the
    // relaxed loads below see finished values. The version is checked before the size, so that
    // another layout is reported as another version even if its size differs too.
    if (area.magic.load(std::memory_order_acquire) != kDeviceAreaMagic) return "corrupt";
    if (area.layoutVersion.load(std::memory_order_relaxed) != kDeviceAreaLayoutVersion) return "of another version";
    if (area.size.load(std::memory_order_relaxed) != sizeof(DeviceArea)) return "of the wrong size";
    if (area.cardCount.load(std::memory_order_relaxed) > static_cast<std::uint32_t>(kDeviceAreaCards)) return "corrupt";
    return std::string();
}

// Works on the exact English texts that Fault returns; a text changed or added there without a
// change here comes out as "beschaedigt".
std::string GermanFault(const std::string& fault) {
    if (fault == "of another version") return "andere Version";
    if (fault == "of the wrong size") return "falsche Groesse";
    return "beschaedigt";
}

// Waits (bounded) while the area's maker, still alive, has not finished it.
void WaitWhileBeingMade(const DeviceArea& area) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto giveUp = std::chrono::steady_clock::now() + kMakingWait;
    // A magic of 0 means not yet published, since a new block starts as zeros. The maker attaches
    // before it fills the block, and so can be recognised here; if it dies, the wait ends at once
    // and not after two seconds.
    while (area.magic.load(std::memory_order_acquire) == 0 && LiveAttachedProcess(area) != 0 &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Publish(DeviceArea& area) {
    area.size.store(sizeof(DeviceArea), std::memory_order_relaxed);
    area.layoutVersion.store(kDeviceAreaLayoutVersion, std::memory_order_relaxed);
    // Must stay the last store: with the magic visible, others take the whole block as finished.
    area.magic.store(kDeviceAreaMagic, std::memory_order_release);
}

AreaProblem InUse(const std::string& name, const std::string& fault, std::uint64_t user) {
    const std::string process = std::to_string(ProcessIdOf(user));
    return Problem("gemeinsame Karte " + Shown(name) + " " + GermanFault(fault) + ", Prozess " + process +
                       " benutzt sie: ihn beenden, dann neu starten",
                   "the shared card " + Shown(name) + " is " + fault + " and process " + process +
                       " uses it: end that process, then try again");
}

}  // namespace

// Gives this process a slot in the area's list and returns its index, or -1 when every slot is
// held by another live process. Open does not treat -1 as a failure: the process then uses the
// area without being listed, and LiveAttachedProcess in other processes does not find it.
int AttachProcess(DeviceArea& area) {
    const ProcessIdentity self = OwnProcessIdentity();
    for (int slot = 0; slot < kAttachedProcessSlots; ++slot) {
        std::uint64_t current = area.attached[slot].load(std::memory_order_acquire);
        if (current == self) return slot;
        // The entry of a process that ended without detaching does not block its slot for good; it
        // is taken over like an empty one.
        if (current != 0 && ProcessIsAlive(current)) continue;
        // Another process may have taken the slot since it was read. The exchange then fails,
        // nothing is overwritten, and the search goes on with the next slot.
        if (area.attached[slot].compare_exchange_strong(current, self, std::memory_order_acq_rel)) return slot;
    }
    return -1;
}

void DetachProcess(DeviceArea& area, int slot) {
    if (slot < 0) return;
    std::uint64_t expected = OwnProcessIdentity();
    // Clears the slot only while it still holds this process's identity, so the entry of another
    // process is never removed.
    area.attached[slot].compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

// Returns the first other process that is attached and alive, or 0. The own entry is left out,
// since the question is whether somebody else would be disturbed; entries of dead processes do not
// count.
std::uint64_t LiveAttachedProcess(const DeviceArea& area) {
    const ProcessIdentity self = OwnProcessIdentity();
    for (const auto& slot : area.attached) {
        const std::uint64_t process = slot.load(std::memory_order_acquire);
        if (process != 0 && process != self && ProcessIsAlive(process)) return process;
    }
    return 0;
}

#ifndef _WIN32

std::string SharedArea::SystemName(const std::string& name) {
    // The effective user id keeps the cards of different users apart: for user 1000 the name "lab"
    // gives "/quarnsim-1000-lab", and no name gives "/quarnsim-1000".
    return "/quarnsim-" + std::to_string(geteuid()) + (name.empty() ? "" : "-" + name);
}

// Removes only the name. Processes that have the area mapped keep using it, while the next Open
// makes a new one.
bool SharedArea::Remove(const std::string& name) { return shm_unlink(SystemName(name).c_str()) == 0; }

bool SharedArea::Exists(const std::string& name) {
    const int fd = shm_open(SystemName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) close(fd);
    // Only ENOENT means that there is none; an object that exists but may not be opened, for
    // example because of its mode, counts as existing.
    return fd >= 0 || errno != ENOENT;
}

std::unique_ptr<SharedArea> SharedArea::Open(const std::string& name, const std::function<void(DeviceArea&)>& make,
                                             AreaProblem& problem) {
    const std::string systemName = SystemName(name);
    // Fills in problem in both languages and returns nullptr, so that each failing step is one
    // return statement.
    const auto failed = [&](const std::string& german, const std::string& english) {
        problem = Problem("gemeinsame Karte " + Shown(name) + ": " + german,
                          "the shared card " + Shown(name) + " (" + systemName + "): " + english);
        return nullptr;
    };
    std::unique_ptr<SharedArea> opened(new SharedArea);
    opened->name_ = name;
    // A few rounds: an unusable area is removed and made anew, and another
    // process may do the same at the same time.
    for (int round = 0; round < 4; ++round) {
        // O_EXCL lets exactly one process make the object; for the others the call fails with
        // EEXIST and they go on to open it below.
        int fd = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The umask must not widen or narrow it: exactly 0600.
            if (fchmod(fd, 0600) != 0 || ftruncate(fd, sizeof(DeviceArea)) != 0) {
                // Saved at once, because close and shm_unlink may change errno before the message
                // is made.
                const int error = errno;
                close(fd);
                shm_unlink(systemName.c_str());
                return failed("nicht anlegbar", std::strerror(error));
            }
            void* mapped = mmap(nullptr, sizeof(DeviceArea), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            // The mapping stays valid without the descriptor, so it can be closed whether mmap
            // worked or not.
            close(fd);
            if (mapped == MAP_FAILED) return failed("nicht einblendbar", std::strerror(errno));
            opened->area_ = static_cast<DeviceArea*>(mapped);
            // Attached before make runs, so that a process waiting in WaitWhileBeingMade sees a
            // live maker. After Publish it would be too late: the waiting process would take the
            // block as abandoned.
            opened->slot_ = AttachProcess(*opened->area_);
            make(*opened->area_);
            Publish(*opened->area_);
            opened->madeNow_ = true;
            return opened;
        }
        if (errno != EEXIST) return failed("nicht anlegbar", std::strerror(errno));

        fd = shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            // The object vanished between the two calls, so the next round tries to make it again.
            if (errno == ENOENT) continue;  // removed in the meantime
            return failed("nicht zu oeffnen", std::strerror(errno));
        }
        struct stat status {};
        if (fstat(fd, &status) != 0) {
            close(fd);
            return failed("nicht zu pruefen", std::strerror(errno));
        }
        // The user id in the name is only a convention that another user could also write, so the
        // real owner is compared.
        if (status.st_uid != geteuid()) {
            close(fd);
            return failed("gehoert Benutzer " + std::to_string(status.st_uid) + ", nicht diesem",
                          "belongs to user " + std::to_string(status.st_uid) + ", not to this one");
        }
        // The mask leaves only the permission bits, without the file type. A mode of 0644 is
        // refused and shown as "644".
        if ((status.st_mode & 0777) != 0600) {
            close(fd);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(status.st_mode & 0777));
            return failed(std::string("Modus ") + mode + " statt 600: entfernen mit rm /dev/shm" + systemName,
                          std::string("has mode ") + mode + ", not 600: remove it (rm /dev/shm" + systemName + ")");
        }
        const auto size = static_cast<std::size_t>(status.st_size);
        // Never maps more than the object has, because touching pages beyond its end raises
        // SIGBUS. A larger object is mapped only up to the size known here.
        const std::size_t mappedSize = size >= sizeof(DeviceArea) ? sizeof(DeviceArea) : size;
        // Even an area of another size is asked below for its attached processes. This holds only
        // if the attached slots lie within the first kDeviceAreaStableBytes in each layout; a
        // smaller object is not mapped at all.
        void* mapped = mappedSize >= kDeviceAreaStableBytes
                           ? mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                           : MAP_FAILED;
        close(fd);
        std::string fault = "of the wrong size";
        std::uint64_t user = 0;
        if (mapped != MAP_FAILED) {
            auto* area = static_cast<DeviceArea*>(mapped);
            // Only an area of exactly this size is waited for and checked; for the others the
            // fault stays "of the wrong size".
            if (size == sizeof(DeviceArea)) {
                WaitWhileBeingMade(*area);
                fault = Fault(*area);
                if (fault.empty()) {
                    opened->area_ = area;
                    // From here on the mapping belongs to the returned object, whose destructor
                    // unmaps it.
                    opened->slot_ = AttachProcess(*area);
                    return opened;
                }
            }
            // Has to be asked while the area is still mapped; the result is used after munmap.
            user = LiveAttachedProcess(*area);
            munmap(mapped, mappedSize);
        }
        if (user != 0) {
            problem = InUse(name, fault, user);
            return nullptr;
        }
        // Nobody uses it: make it anew.
        shm_unlink(systemName.c_str());
    }
    // Reached when all four rounds ended with an object that vanished or had to be removed.
    return failed("nicht anlegbar", "could not be made");
}

SharedArea::~SharedArea() {
    if (area_ == nullptr) return;
    // Detach first: the slot lies in the memory that munmap takes away.
    DetachProcess(*area_, slot_);
    munmap(area_, sizeof(DeviceArea));
}

#else

namespace {

// The user's name as the session's environment gives it (GetUserNameW would
// make the DLL need ADVAPI32.dll): only a part of the name, since the file
// in the user's own folder is what keeps other users out.
std::wstring UserPart() {
    wchar_t user[257] = {};
    std::wstring cleaned;
    // The result is 0 when the variable is missing, and the size needed when the buffer is too
    // small; in both cases the name becomes "user".
    const DWORD length = GetEnvironmentVariableW(L"USERNAME", user, 257);
    if (length > 0 && length < 257) {
        for (const wchar_t* at = user; *at != L'\0'; ++at) {
            const wchar_t character = *at;
            const bool plain = (character >= L'a' && character <= L'z') || (character >= L'A' && character <= L'Z') ||
                               (character >= L'0' && character <= L'9') || character == L'_' || character == L'-';
            // Each other character becomes '_', so "lab user" gives "lab_user". This also keeps
            // the result in ASCII, on which SystemName relies when it narrows it.
            cleaned += plain ? character : L'_';
        }
    }
    return cleaned.empty() ? std::wstring(L"user") : cleaned;
}

// Widens each char by itself, which is right for ASCII, such as the names that IsSharedDeviceName
// accepts.
std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A mapping without a file ends with the last process that holds it; the
// card must keep its state from one program to the next, so the area lives
// in a file of the user's own (local application data, which only the user
// can open): %LOCALAPPDATA%\quarnsim\<name>.card.
std::wstring AreaFile(const std::string& name, bool makeFolder) {
    wchar_t folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    // Without a usable LOCALAPPDATA the temporary folder takes its place. GetTempPathW ends its
    // path with a backslash, which the variable's value usually lacks, so one is added below only
    // where needed.
    if (length == 0 || length >= MAX_PATH) length = GetTempPathW(MAX_PATH, folder);
    std::wstring path(folder, length);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += L"quarnsim";
    // The result is not looked at, since the folder may well exist already; if it really cannot be
    // made, opening the file in it fails.
    if (makeFolder) CreateDirectoryW(path.c_str(), nullptr);
    return path + L"\\" + (name.empty() ? std::wstring(L"default") : Widened(name)) + L".card";
}

}  // namespace

std::string SharedArea::SystemName(const std::string& name) {
    const std::wstring user = UserPart();
    // "Local\\" puts the mapping's name into the namespace of the user's session.
    return "Local\\quarnsim-" + std::string(user.begin(), user.end()) + (name.empty() ? "" : "-" + name);
}

bool SharedArea::Remove(const std::string& name) { return DeleteFileW(AreaFile(name, false).c_str()) != 0; }

bool SharedArea::Exists(const std::string& name) {
    if (GetFileAttributesW(AreaFile(name, false).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    // As in the POSIX branch, only a missing file or folder means no; any other error counts as
    // existing.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::unique_ptr<SharedArea> SharedArea::Open(const std::string& name, const std::function<void(DeviceArea&)>& make,
                                             AreaProblem& problem) {
    const std::string systemName = SystemName(name);
    const auto failed = [&](const std::string& german, const std::string& english) {
        const std::string code = std::to_string(GetLastError());
        problem = Problem("gemeinsame Karte " + Shown(name) + ": " + german + " (Fehler " + code + ")",
                          "the shared card " + Shown(name) + " (" + systemName + ") " + english + ": error " + code);
        return nullptr;
    };
    const std::wstring path = AreaFile(name, true);
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Exactly one process makes the file; the others open it.
    bool made = true;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only an existing file leads to the second attempt; any other error is kept and reported
    // below.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        made = false;
        file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return failed("nicht zu oeffnen", "cannot be opened");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return failed("nicht zu pruefen", "cannot be checked");
    }
    // A file of another size would be resized by the mapping: one of another
    // layout is not ours to change while a process of that layout uses it.
    const bool rightSize = made || size.QuadPart == static_cast<LONGLONG>(sizeof(DeviceArea));
    HANDLE mapping = rightSize ? CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0,
                                                    static_cast<DWORD>(sizeof(DeviceArea)), Widened(systemName).c_str())
                               : nullptr;
    CloseHandle(file);  // the mapping keeps the file open
    if (!rightSize) {
        problem = Problem("gemeinsame Karte " + Shown(name) +
                              " falsche Groesse: alle Programme beenden, die sie benutzen, dann die Datei loeschen",
                          "the shared card " + Shown(name) +
                              " is of the wrong size: end every program that uses it, then delete its file");
        return nullptr;
    }
    if (mapping == nullptr) return failed("nicht anlegbar", "cannot be made");
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DeviceArea));
    if (view == nullptr) {
        CloseHandle(mapping);
        return failed("nicht einblendbar", "cannot be mapped");
    }
    auto* area = static_cast<DeviceArea*>(view);
    std::unique_ptr<SharedArea> opened(new SharedArea);
    opened->name_ = name;
    // The object owns the mapping and the view before the area is checked, so the returns below
    // release both through its destructor.
    opened->mapping_ = mapping;
    opened->area_ = area;
    if (!made) {
        // The file exists before its maker has filled it, so a process that only opened it may
        // have to wait for the magic first.
        WaitWhileBeingMade(*area);
        const std::string fault = Fault(*area);
        if (fault.empty()) {
            opened->slot_ = AttachProcess(*area);
            return opened;
        }
        if (const std::uint64_t user = LiveAttachedProcess(*area); user != 0) {
            problem = InUse(name, fault, user);
            return nullptr;
        }
        // Nobody uses it: made anew in place, from nothing.
        // Byte by byte: the block is plain data, whatever was left in it.
        std::fill_n(reinterpret_cast<volatile unsigned char*>(area), sizeof(DeviceArea), static_cast<unsigned char>(0));
    }
    // Comes after the zeroing, which would wipe the slot, and before make, so that waiting
    // processes see a live maker.
    opened->slot_ = AttachProcess(*area);
    make(*area);
    Publish(*area);
    opened->madeNow_ = true;
    return opened;
}

SharedArea::~SharedArea() {
    if (area_ != nullptr) {
        // The slot lies in the view, so it is cleared before the view is unmapped; the mapping's
        // handle is closed last.
        DetachProcess(*area_, slot_);
        UnmapViewOfFile(area_);
    }
    if (mapping_ != nullptr) CloseHandle(mapping_);
}

#endif
