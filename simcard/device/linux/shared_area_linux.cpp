// The shared card on Linux: a POSIX shared memory object under /dev/shm,
// made, checked and remade as shared_area.h describes.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "shared_area.h"
#include "shared_area_opening.h"

using namespace area_opening;

namespace {

constexpr char kFolder[] = "/dev/shm";
// An area of size 0 or magic 0 (a library before layout 2 makes it in place)
// counts as being made for this long after its last change.
constexpr std::int64_t kOldMakerMilliseconds = 1000;

std::int64_t MillisecondsSinceChange(const struct stat& status) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::int64_t>(now.tv_sec) - status.st_ctim.tv_sec) * 1000 +
           (static_cast<std::int64_t>(now.tv_nsec) - status.st_ctim.tv_nsec) / 1000000;
}
// How long the shared locks of others keep an unusable area from being made
// anew before it counts as in use: processes that look at it let go at once.
constexpr auto kLookingWait = std::chrono::milliseconds(300);

bool TryLock(int fd, int operation) {
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// A holder of a flock() on a file, from /proc/locks.
struct LockHolder {
    std::uint32_t processId = 0;  // 0: a process of a PID namespace this one cannot see
    bool exclusive = false;
};

// The flock() holders of the file (this process's own too); known false
// when /proc/locks cannot be read.
std::vector<LockHolder> LockHolders(std::uint64_t device, std::uint64_t inode, bool& known) {
    std::vector<LockHolder> holders;
    std::ifstream locks("/proc/locks");
    known = static_cast<bool>(locks);
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%" PRIu64, static_cast<unsigned>(major(device)),
                  static_cast<unsigned>(minor(device)), inode);
    // "1: FLOCK  ADVISORY  READ 14083 00:1c:2 0 EOF"; a waiter's line has "->".
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, kind, advisory, access, process, file;
        if (!(words >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
        if (!(words >> advisory >> access >> process >> file) || file != wanted) continue;
        LockHolder holder;
        holder.processId = static_cast<std::uint32_t>(std::strtoul(process.c_str(), nullptr, 10));
        holder.exclusive = access == "WRITE";
        holders.push_back(holder);
    }
    return holders;
}

// A user as a description names them: the number, and the name where known.
std::string UserText(uid_t user) {
    std::string text = std::to_string(user);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr) {
        std::string name(found->pw_name);
        if (name.size() > 16) name.resize(16);
        for (char& character : name) {
            if (static_cast<unsigned char>(character) < 0x20 || static_cast<unsigned char>(character) >= 0x7f)
                character = '?';
        }
        text += " (" + name + ")";
    }
    return text;
}

// The problem of a name taken by something that is not a usable area: an
// entry of another user (which only an administrator may remove from the
// sticky /dev/shm), or one of the user's own that is no area.
AreaProblem Taken(const std::string& name, const std::string& path, const struct stat& status) {
    const char* german = "Eintrag";
    const char* english = "an entry";
    if (S_ISDIR(status.st_mode)) {
        german = "Verzeichnis";
        english = "a folder";
    } else if (S_ISLNK(status.st_mode)) {
        german = "Symlink";
        english = "a symlink";
    } else if (S_ISREG(status.st_mode)) {
        german = "Datei";
        english = "a file";
    }
    const std::string remove = std::string(S_ISDIR(status.st_mode) ? "rm -r " : "rm ") + path;
    if (status.st_uid != geteuid()) {
        const std::string owner = UserText(status.st_uid);
        return Problem(path + " (" + german + ") gehoert Benutzer " + owner + ": von einem Administrator zu entfernen",
                       "the shared card " + Shown(name) + ": " + path + " is " + english + " of user " + owner +
                           ", not of this one, and blocks the card: an administrator must remove it (" + remove + ")");
    }
    return Problem(path + " (" + german + ") ist keine Karte: entfernen mit " + remove,
                   "the shared card " + Shown(name) + ": " + path + " is " + english +
                       " of this user, not a card: remove it (" + remove + ")");
}

AreaProblem NoSpace(const std::string& name, const std::string& path) {
    const std::string kibibytes = std::to_string((sizeof(DeviceArea) + 1023) / 1024);
    return Problem("gemeinsame Karte " + Shown(name) + ": kein Platz in " + kFolder + " fuer ihre " + kibibytes +
                       " KiB: Platz schaffen, dann neu starten",
                   "the shared card " + Shown(name) + " (" + path + "): no space left in " + kFolder + " for its " +
                       kibibytes + " KiB: make room there, then try again");
}

AreaProblem OtherNamespace(const std::string& name, const std::string& path) {
    return Problem("gemeinsame Karte " + Shown(name) +
                       ": Prozesse eines anderen PID-Namensraums (Container) benutzen sie: dort beenden",
                   "the shared card " + Shown(name) + " (" + path +
                       ") is used by processes of another PID namespace (a container), whose liveness cannot be "
                       "seen from here: end them there, or use another card (device shared <name>)");
}

// The name of a maker's own area: <area>~<identity>-<n>, which no card's
// name can have ('~' is not allowed in one).
std::string MakersPath(const std::string& path) {
    static std::atomic<unsigned> made{0};
    char identity[32];
    std::snprintf(identity, sizeof identity, "~%016" PRIx64 "-%u", OwnProcessIdentity(), ++made);
    return path + identity;
}

// Removes what makers of this area that died left under their own names.
void RemoveDeadMakersAreas(const std::string& path) {
    const std::string prefix = path.substr(sizeof kFolder) + "~";
    DIR* folder = opendir(kFolder);
    if (folder == nullptr) return;
    while (const struct dirent* entry = readdir(folder)) {
        const std::string file = entry->d_name;
        if (file.compare(0, prefix.size(), prefix) != 0 || file.size() < prefix.size() + 16) continue;
        const std::string identity = file.substr(prefix.size(), 16);
        if (identity.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        if (!ProcessIsAlive(std::strtoull(identity.c_str(), nullptr, 16)))
            unlink((std::string(kFolder) + "/" + file).c_str());
    }
    closedir(folder);
}

}  // namespace

std::string SharedArea::SystemName(const std::string& name) {
    return "/quarnsim-" + std::to_string(geteuid()) + (name.empty() ? "" : "-" + name);
}

bool SharedArea::Remove(const std::string& name) { return unlink((kFolder + SystemName(name)).c_str()) == 0; }

bool SharedArea::Exists(const std::string& name) {
    struct stat entry {};
    return lstat((kFolder + SystemName(name)).c_str(), &entry) == 0 || errno != ENOENT;
}

std::unique_ptr<SharedArea> SharedArea::Open(const std::string& name, const std::function<void(DeviceArea&)>& make,
                                             AreaProblem& problem) {
    const std::string systemName = SystemName(name);
    const std::string path = kFolder + systemName;
    const auto failed = [&](const std::string& german, const std::string& english) {
        problem = Problem("gemeinsame Karte " + Shown(name) + ": " + german,
                          "the shared card " + Shown(name) + " (" + path + "): " + english);
        return nullptr;
    };
    std::unique_ptr<SharedArea> opened(new SharedArea);
    opened->name_ = name;
    opened->openedBy_ = OwnProcessIdentity();
    std::mt19937 random(static_cast<std::uint32_t>(getpid()));
    const auto started = std::chrono::steady_clock::now();
    auto lookedAtSince = std::chrono::steady_clock::time_point::max();  // others' shared locks on an unusable area
    std::uint32_t remaker = 0;

    // A whole new area under the maker's own name, published at the name by
    // link() (a new card) or rename() (in place of a stale one). 1: done;
    // 0: another process published one first; -1: failed (problem says why).
    const auto makeArea = [&](bool replacing) -> int {
        RemoveDeadMakersAreas(path);
        const std::string own = MakersPath(path);
        const int fd = open(own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            failed("nicht anlegbar", std::strerror(errno));
            return -1;
        }
        const auto giveUp = [&](int error) {
            close(fd);
            unlink(own.c_str());
            if (error == ENOSPC) {
                problem = NoSpace(name, path);
            } else {
                failed("nicht anlegbar", std::strerror(error));
            }
            return -1;
        };
        // The umask must not widen or narrow it: exactly 0600.
        if (fchmod(fd, 0600) != 0) return giveUp(errno);
        // Every page reserved now: tmpfs gives a page only when it is first
        // written, and a full /dev/shm would then kill the process (SIGBUS).
        if (const int error = posix_fallocate(fd, 0, sizeof(DeviceArea)); error != 0) return giveUp(error);
        if (!TryLock(fd, LOCK_SH)) return giveUp(errno);
        void* mapped = mmap(nullptr, sizeof(DeviceArea), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) return giveUp(errno);
        auto* area = static_cast<DeviceArea*>(mapped);
        make(*area);
        area->pidNamespace.store(OwnPidNamespace(), std::memory_order_relaxed);
        const int slot = AttachProcess(*area);
        Publish(*area);
        const bool published =
            replacing ? rename(own.c_str(), path.c_str()) == 0 : link(own.c_str(), path.c_str()) == 0;
        const int error = errno;
        if (!replacing) unlink(own.c_str());
        if (!published) {
            munmap(mapped, sizeof(DeviceArea));
            if (replacing) unlink(own.c_str());
            close(fd);
            // EEXIST: another maker was first; ENOENT: a maker's own name
            // removed by another process that took it for a dead one's.
            if (error == EEXIST || error == ENOENT) return 0;
            failed("nicht anlegbar", std::strerror(error));
            return -1;
        }
        struct stat status {};
        fstat(fd, &status);
        opened->area_ = area;
        opened->slot_ = slot;
        opened->fd_ = fd;
        opened->device_ = static_cast<std::uint64_t>(status.st_dev);
        opened->inode_ = static_cast<std::uint64_t>(status.st_ino);
        opened->madeNow_ = true;
        return 1;
    };

    while (true) {
        if (std::chrono::steady_clock::now() - started > kOpenBound) {
            if (remaker != 0) {
                return failed("wird von Prozess " + std::to_string(remaker) + " neu angelegt: spaeter neu starten",
                              "process " + std::to_string(remaker) + " is making it anew: try again later");
            }
            return failed("nicht anlegbar", "could not be made");
        }
        const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT) {
                const int made = makeArea(false);
                if (made == 1) return opened;
                if (made < 0) return nullptr;
                continue;
            }
            // A symlink (ELOOP), a folder (EISDIR), another user's file
            // (EACCES): whose it is, and what to do.
            struct stat status {};
            if (lstat(path.c_str(), &status) != 0) {
                if (errno == ENOENT) continue;
                return failed("nicht zu oeffnen", std::strerror(error));
            }
            if (S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
                return failed("nicht zu oeffnen", std::strerror(error));
            }
            problem = Taken(name, path, status);
            return nullptr;
        }
        struct stat status {};
        if (fstat(fd, &status) != 0) {
            close(fd);
            return failed("nicht zu pruefen", std::strerror(errno));
        }
        if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
            close(fd);
            problem = Taken(name, path, status);
            return nullptr;
        }
        if ((status.st_mode & 0777) != 0600) {
            close(fd);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(status.st_mode & 0777));
            return failed(std::string("Modus ") + mode + " statt 600: entfernen mit rm " + path,
                          std::string("has mode ") + mode + ", not 600: remove it (rm " + path + ")");
        }
        // Looked at only under the shared lock, which a remaker's exclusive
        // one keeps off while it replaces the area.
        if (!TryLock(fd, LOCK_SH)) {
            close(fd);
            Pause(random);
            continue;
        }
        const auto size = static_cast<std::size_t>(status.st_size);
        const std::size_t mappedSize = size >= sizeof(DeviceArea) ? sizeof(DeviceArea) : size;
        void* mapped = MAP_FAILED;
        if (mappedSize >= kDeviceAreaStableBytes) {
            mapped = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        }
        auto* area = mapped != MAP_FAILED ? static_cast<DeviceArea*>(mapped) : nullptr;
        const auto unmap = [&] {
            if (area != nullptr) munmap(mapped, mappedSize);
            area = nullptr;
        };
        AreaFault fault = AreaFault::WrongSize;
        if (area != nullptr && size == sizeof(DeviceArea)) {
            fault = Fault(*area);
            if (fault == AreaFault::None) {
                // An area whose pages were never all written (made by
                // ftruncate) would fault in a full /dev/shm too.
                if (const int error = posix_fallocate(fd, 0, sizeof(DeviceArea)); error != 0) {
                    unmap();
                    close(fd);
                    if (error == ENOSPC) {
                        problem = NoSpace(name, path);
                        return nullptr;
                    }
                    return failed("nicht anlegbar", std::strerror(error));
                }
                const std::uint64_t areaNamespace = area->pidNamespace.load(std::memory_order_acquire);
                const std::uint64_t ownNamespace = OwnPidNamespace();
                if (areaNamespace != ownNamespace && areaNamespace != 0 && ownNamespace != 0) {
                    // Nobody uses it (no other shared lock): this namespace's now.
                    if (TryLock(fd, LOCK_EX)) {
                        area->pidNamespace.store(ownNamespace, std::memory_order_release);
                        TryLock(fd, LOCK_SH);
                    } else {
                        unmap();
                        close(fd);
                        if (std::chrono::steady_clock::now() - started < kLookingWait) {
                            Pause(random);
                            continue;
                        }
                        problem = OtherNamespace(name, path);
                        return nullptr;
                    }
                }
                opened->area_ = area;
                opened->fd_ = fd;
                opened->device_ = static_cast<std::uint64_t>(status.st_dev);
                opened->inode_ = static_cast<std::uint64_t>(status.st_ino);
                opened->slot_ = AttachProcess(*area);
                return opened;
            }
        }
        // Not usable. Being made by a library before layout 2?
        const bool unfinished = size == 0 || (area != nullptr && area->magic.load(std::memory_order_acquire) == 0);
        if (unfinished && MillisecondsSinceChange(status) < kOldMakerMilliseconds) {
            unmap();
            close(fd);
            Pause(random);
            continue;
        }
        // Used by a process of another layout?
        if (const std::uint64_t user = area != nullptr ? LiveAttachedProcess(*area) : 0; user != 0) {
            unmap();
            close(fd);
            problem = InUse(name, fault, ProcessIdOf(user));
            return nullptr;
        }
        // The claim: the exclusive lock, which nobody gets while another
        // process holds the area locked.
        flock(fd, LOCK_UN);
        if (!TryLock(fd, LOCK_EX)) {
            unmap();
            close(fd);
            bool known = false;
            const std::vector<LockHolder> holders = LockHolders(static_cast<std::uint64_t>(status.st_dev),
                                                                static_cast<std::uint64_t>(status.st_ino), known);
            std::uint32_t user = 0;
            bool used = !known;
            for (const LockHolder& holder : holders) {
                if (holder.exclusive) {
                    remaker = holder.processId;
                } else if (holder.processId != static_cast<std::uint32_t>(getpid())) {
                    used = true;
                    user = holder.processId;
                }
            }
            // Shared locks that stay: a process uses it.
            if (used) {
                const auto now = std::chrono::steady_clock::now();
                if (lookedAtSince == std::chrono::steady_clock::time_point::max()) lookedAtSince = now;
                if (now - lookedAtSince > kLookingWait) {
                    problem = InUse(name, fault, user);
                    return nullptr;
                }
            }
            Pause(random);
            continue;
        }
        // Claimed: still the area under the name, still unused by a process of another layout?
        struct stat named {};
        const bool same =
            lstat(path.c_str(), &named) == 0 && named.st_ino == status.st_ino && named.st_dev == status.st_dev;
        const std::uint64_t user = same && area != nullptr ? LiveAttachedProcess(*area) : 0;
        unmap();
        if (!same) {
            close(fd);
            continue;
        }
        if (user != 0) {
            close(fd);
            problem = InUse(name, fault, ProcessIdOf(user));
            return nullptr;
        }
        const int made = makeArea(true);
        close(fd);  // gives up the claim on the old area
        if (made == 1) return opened;
        if (made < 0) return nullptr;
    }
}

AreaUsers SharedArea::Users() const {
    AreaUsers users;
    std::vector<std::uint32_t> inTable;
    for (const auto& slot : area_->attached) {
        const std::uint64_t process = slot.load(std::memory_order_acquire);
        if (process != 0 && ProcessIsAlive(process)) inTable.push_back(ProcessIdOf(process));
    }
    users.inTable = static_cast<int>(inTable.size());
    bool known = false;
    const std::vector<LockHolder> holders = LockHolders(device_, inode_, known);
    if (!known) {
        users.beyondTable = -1;
        return users;
    }
    std::vector<std::uint32_t> beyond;
    for (const LockHolder& holder : holders) {
        bool listed = false;
        for (const std::uint32_t process : inTable) listed = listed || process == holder.processId;
        for (const std::uint32_t process : beyond) listed = listed || (process == holder.processId && process != 0);
        if (!listed) beyond.push_back(holder.processId);
    }
    users.beyondTable = static_cast<int>(beyond.size());
    return users;
}

SharedArea::~SharedArea() {
    if (area_ == nullptr) return;
    if (OwnProcessIdentity() == openedBy_) DetachProcess(*area_, slot_);
    munmap(area_, sizeof(DeviceArea));
    if (fd_ >= 0) close(fd_);  // the shared lock goes with the last descriptor
}
