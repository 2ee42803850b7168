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

// The file found under the card's name: open, and its area mapped where it is
// large enough to tell what it holds. Closed, and unmapped, when it goes,
// unless its area is handed over to the SharedArea.
struct FoundFile {
    int fd = -1;
    struct stat status {};
    DeviceArea* area = nullptr;
    std::size_t mappedSize = 0;

    FoundFile() = default;
    FoundFile(const FoundFile&) = delete;
    FoundFile& operator=(const FoundFile&) = delete;
    ~FoundFile() { Close(); }

    void Map() {
        const auto size = static_cast<std::size_t>(status.st_size);
        mappedSize = size >= sizeof(DeviceArea) ? sizeof(DeviceArea) : size;
        if (mappedSize < kDeviceAreaStableBytes) return;
        void* mapped = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED) area = static_cast<DeviceArea*>(mapped);
    }
    void Unmap() {
        if (area != nullptr) munmap(area, mappedSize);
        area = nullptr;
    }
    void Close() {
        Unmap();
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // Handed over: neither unmapped nor closed here any more.
    void Release() {
        area = nullptr;
        fd = -1;
    }
    // What is wrong with the area; None when it is usable.
    AreaFault Fault() const {
        if (area == nullptr || static_cast<std::size_t>(status.st_size) != sizeof(DeviceArea))
            return AreaFault::WrongSize;
        return area_opening::Fault(*area);
    }
};

// A new area, whole, under its maker's own name.
struct MadeArea {
    std::string own;
    int fd = -1;
    DeviceArea* area = nullptr;
    int slot = -1;
};

// What an opening hands to its SharedArea: the whole area mapped, its file
// open under the shared lock, and this process's slot in its table.
struct HeldArea {
    DeviceArea* area = nullptr;
    int fd = -1;
    int slot = -1;
    std::uint64_t device = 0, inode = 0;
    bool madeNow = false;
};

// Where a step of opening a card ended.
enum class Step {
    kNext,    // this step is done: the next one follows
    kOpened,  // the area is held
    kFailed,  // the problem says why
    kAgain,   // another process changed what is under the name, or must finish first: look again
};

// One process's opening of one card, in steps: find the file under the name,
// validate it and attach to it, or make an area under a temporary name and
// publish it (a new card), or claim a stale one and remake it.
class Opening {
public:
    Opening(const std::string& name, const std::function<void(DeviceArea&)>& make, AreaProblem& problem)
        : name_(name),
          path_(kFolder + SharedArea::SystemName(name)),
          make_(make),
          problem_(problem),
          random_(static_cast<std::uint32_t>(getpid())),
          started_(std::chrono::steady_clock::now()) {}

    bool Run();
    const HeldArea& Held() const { return held_; }

private:
    Step Try();
    Step Find(FoundFile& file);
    Step NotOpened(int error);
    Step Validate(FoundFile& file);
    Step Attach(FoundFile& file);
    Step TakeOverNamespace(FoundFile& file);
    Step RemakeStale(FoundFile& file, AreaFault fault);
    Step Claim(FoundFile& file, AreaFault fault);
    Step ClaimHeldByOthers(const struct stat& status, AreaFault fault);
    Step RemakeClaimed(FoundFile& file, AreaFault fault);
    Step MakeAndPublish(bool replacing);
    Step MakeUnderOwnName(MadeArea& made);
    Step GiveUpMaking(const MadeArea& made, int error);
    Step PublishAtName(const MadeArea& made, bool replacing);
    Step TimedOut();

    Step Failed(const std::string& german, const std::string& english) {
        problem_ = Problem("gemeinsame Karte " + Shown(name_) + ": " + german,
                           "the shared card " + Shown(name_) + " (" + path_ + "): " + english);
        return Step::kFailed;
    }
    Step Failed(AreaProblem problem) {
        problem_ = std::move(problem);
        return Step::kFailed;
    }
    Step AgainAfterPause() {
        Pause(random_);
        return Step::kAgain;
    }

    const std::string& name_;
    const std::string path_;
    const std::function<void(DeviceArea&)>& make_;
    AreaProblem& problem_;
    HeldArea held_;
    std::mt19937 random_;
    const std::chrono::steady_clock::time_point started_;
    // Since when others' shared locks have kept this process from claiming an unusable area.
    std::chrono::steady_clock::time_point lookedAtSince_ = std::chrono::steady_clock::time_point::max();
    std::uint32_t remaker_ = 0;  // the last process seen making the area anew
};

bool Opening::Run() {
    while (std::chrono::steady_clock::now() - started_ <= kOpenBound) {
        const Step step = Try();
        if (step == Step::kOpened) return true;
        if (step == Step::kFailed) return false;
    }
    TimedOut();
    return false;
}

Step Opening::TimedOut() {
    if (remaker_ != 0) {
        return Failed("wird von Prozess " + std::to_string(remaker_) + " neu angelegt: spaeter neu starten",
                      "process " + std::to_string(remaker_) + " is making it anew: try again later");
    }
    return Failed("nicht anlegbar", "could not be made");
}

// One look at the name: the card found there opened, or made anew.
Step Opening::Try() {
    FoundFile file;
    if (const Step step = Find(file); step != Step::kNext) return step;
    return Validate(file);
}

// The user's own file under the name, of mode 0600, open; where there is
// nothing, a new card.
Step Opening::Find(FoundFile& file) {
    file.fd = open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) return NotOpened(errno);
    if (fstat(file.fd, &file.status) != 0) return Failed("nicht zu pruefen", std::strerror(errno));
    if (!S_ISREG(file.status.st_mode) || file.status.st_uid != geteuid())
        return Failed(Taken(name_, path_, file.status));
    if ((file.status.st_mode & 0777) != 0600) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(file.status.st_mode & 0777));
        return Failed(std::string("Modus ") + mode + " statt 600: entfernen mit rm " + path_,
                      std::string("has mode ") + mode + ", not 600: remove it (rm " + path_ + ")");
    }
    return Step::kNext;
}

// Nothing to open under the name: a new card where there is no entry; else
// whose the entry is (a symlink: ELOOP, a folder: EISDIR, another user's
// file: EACCES), and what to do.
Step Opening::NotOpened(int error) {
    if (error == ENOENT) return MakeAndPublish(false);
    struct stat status {};
    if (lstat(path_.c_str(), &status) != 0) {
        if (errno == ENOENT) return Step::kAgain;
        return Failed("nicht zu oeffnen", std::strerror(error));
    }
    if (S_ISREG(status.st_mode) && status.st_uid == geteuid()) return Failed("nicht zu oeffnen", std::strerror(error));
    return Failed(Taken(name_, path_, status));
}

// Looked at only under the shared lock, which a remaker's exclusive one
// keeps off while it replaces the area: a usable area is attached to, any
// other made anew.
Step Opening::Validate(FoundFile& file) {
    if (!TryLock(file.fd, LOCK_SH)) {
        file.Close();
        return AgainAfterPause();
    }
    file.Map();
    const AreaFault fault = file.Fault();
    if (fault == AreaFault::None) return Attach(file);
    return RemakeStale(file, fault);
}

// A usable area: its pages reserved, this PID namespace's, and this process
// in its table.
Step Opening::Attach(FoundFile& file) {
    // An area whose pages were never all written (made by ftruncate) would
    // fault in a full /dev/shm too.
    if (const int error = posix_fallocate(file.fd, 0, sizeof(DeviceArea)); error != 0) {
        if (error == ENOSPC) return Failed(NoSpace(name_, path_));
        return Failed("nicht anlegbar", std::strerror(error));
    }
    if (const Step step = TakeOverNamespace(file); step != Step::kNext) return step;
    held_.area = file.area;
    held_.fd = file.fd;
    held_.device = static_cast<std::uint64_t>(file.status.st_dev);
    held_.inode = static_cast<std::uint64_t>(file.status.st_ino);
    held_.slot = AttachProcess(*file.area);
    file.Release();
    return Step::kOpened;
}

// An area of another PID namespace becomes this one's when nobody uses it
// (no other shared lock): identities of two namespaces cannot be compared.
Step Opening::TakeOverNamespace(FoundFile& file) {
    const std::uint64_t areaNamespace = file.area->pidNamespace.load(std::memory_order_acquire);
    const std::uint64_t ownNamespace = OwnPidNamespace();
    if (areaNamespace == ownNamespace || areaNamespace == 0 || ownNamespace == 0) return Step::kNext;
    if (TryLock(file.fd, LOCK_EX)) {
        file.area->pidNamespace.store(ownNamespace, std::memory_order_release);
        TryLock(file.fd, LOCK_SH);
        return Step::kNext;
    }
    file.Close();
    if (std::chrono::steady_clock::now() - started_ < kLookingWait) return AgainAfterPause();
    return Failed(OtherNamespace(name_, path_));
}

// An area that is not usable: waited for while a library before layout 2
// may still be making it, left to a process of another layout that uses it,
// else claimed and made anew.
Step Opening::RemakeStale(FoundFile& file, AreaFault fault) {
    const bool unfinished =
        file.status.st_size == 0 || (file.area != nullptr && file.area->magic.load(std::memory_order_acquire) == 0);
    if (unfinished && MillisecondsSinceChange(file.status) < kOldMakerMilliseconds) {
        file.Close();
        return AgainAfterPause();
    }
    if (const std::uint64_t user = file.area != nullptr ? LiveAttachedProcess(*file.area) : 0; user != 0) {
        return Failed(InUse(name_, fault, ProcessIdOf(user)));
    }
    if (const Step step = Claim(file, fault); step != Step::kNext) return step;
    return RemakeClaimed(file, fault);
}

// The claim: the exclusive lock, which nobody gets while another process
// holds the area locked.
Step Opening::Claim(FoundFile& file, AreaFault fault) {
    flock(file.fd, LOCK_UN);
    if (TryLock(file.fd, LOCK_EX)) return Step::kNext;
    file.Close();  // before the holders are read: this process holds no lock then
    return ClaimHeldByOthers(file.status, fault);
}

// Not claimed: another process makes the area anew, or looks at it; shared
// locks that stay are a process that uses it.
Step Opening::ClaimHeldByOthers(const struct stat& status, AreaFault fault) {
    bool known = false;
    const std::vector<LockHolder> holders =
        LockHolders(static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), known);
    std::uint32_t user = 0;
    bool used = !known;
    for (const LockHolder& holder : holders) {
        if (holder.exclusive) {
            remaker_ = holder.processId;
        } else if (holder.processId != static_cast<std::uint32_t>(getpid())) {
            used = true;
            user = holder.processId;
        }
    }
    if (used) {
        const auto now = std::chrono::steady_clock::now();
        if (lookedAtSince_ == std::chrono::steady_clock::time_point::max()) lookedAtSince_ = now;
        if (now - lookedAtSince_ > kLookingWait) return Failed(InUse(name_, fault, user));
    }
    return AgainAfterPause();
}

// Claimed: made anew in place if the name still names this very area and no
// process of another layout has attached to it meanwhile. The claim is given
// up when the file closes, after the new area is in place.
Step Opening::RemakeClaimed(FoundFile& file, AreaFault fault) {
    struct stat named {};
    const bool same =
        lstat(path_.c_str(), &named) == 0 && named.st_ino == file.status.st_ino && named.st_dev == file.status.st_dev;
    const std::uint64_t user = same && file.area != nullptr ? LiveAttachedProcess(*file.area) : 0;
    file.Unmap();
    if (!same) return Step::kAgain;
    if (user != 0) return Failed(InUse(name_, fault, ProcessIdOf(user)));
    return MakeAndPublish(true);
}

// A whole new area, made under the maker's own name and published at the
// card's name: by link() for a new card, by rename() in place of a stale one.
Step Opening::MakeAndPublish(bool replacing) {
    RemoveDeadMakersAreas(path_);
    MadeArea made;
    if (const Step step = MakeUnderOwnName(made); step != Step::kNext) return step;
    return PublishAtName(made, replacing);
}

Step Opening::MakeUnderOwnName(MadeArea& made) {
    made.own = MakersPath(path_);
    made.fd = open(made.own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made.fd < 0) return Failed("nicht anlegbar", std::strerror(errno));
    // The umask must not widen or narrow it: exactly 0600.
    if (fchmod(made.fd, 0600) != 0) return GiveUpMaking(made, errno);
    // Every page reserved now: tmpfs gives a page only when it is first
    // written, and a full /dev/shm would then kill the process (SIGBUS).
    if (const int error = posix_fallocate(made.fd, 0, sizeof(DeviceArea)); error != 0) {
        return GiveUpMaking(made, error);
    }
    if (!TryLock(made.fd, LOCK_SH)) return GiveUpMaking(made, errno);
    void* mapped = mmap(nullptr, sizeof(DeviceArea), PROT_READ | PROT_WRITE, MAP_SHARED, made.fd, 0);
    if (mapped == MAP_FAILED) return GiveUpMaking(made, errno);
    made.area = static_cast<DeviceArea*>(mapped);
    make_(*made.area);
    made.area->pidNamespace.store(OwnPidNamespace(), std::memory_order_relaxed);
    made.slot = AttachProcess(*made.area);
    Publish(*made.area);
    return Step::kNext;
}

Step Opening::GiveUpMaking(const MadeArea& made, int error) {
    close(made.fd);
    unlink(made.own.c_str());
    if (error == ENOSPC) return Failed(NoSpace(name_, path_));
    return Failed("nicht anlegbar", std::strerror(error));
}

// link() fails where the name exists, so of two makers of a new card the
// loser removes its own and looks again; rename() replaces atomically.
Step Opening::PublishAtName(const MadeArea& made, bool replacing) {
    const bool published =
        replacing ? rename(made.own.c_str(), path_.c_str()) == 0 : link(made.own.c_str(), path_.c_str()) == 0;
    const int error = errno;
    if (!replacing) unlink(made.own.c_str());
    if (!published) {
        munmap(made.area, sizeof(DeviceArea));
        if (replacing) unlink(made.own.c_str());
        close(made.fd);
        // EEXIST: another maker was first; ENOENT: a maker's own name
        // removed by another process that took it for a dead one's.
        if (error == EEXIST || error == ENOENT) return Step::kAgain;
        return Failed("nicht anlegbar", std::strerror(error));
    }
    struct stat status {};
    fstat(made.fd, &status);
    held_.area = made.area;
    held_.slot = made.slot;
    held_.fd = made.fd;
    held_.device = static_cast<std::uint64_t>(status.st_dev);
    held_.inode = static_cast<std::uint64_t>(status.st_ino);
    held_.madeNow = true;
    return Step::kOpened;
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
    Opening opening(name, make, problem);
    if (!opening.Run()) return nullptr;
    std::unique_ptr<SharedArea> opened(new SharedArea);
    const HeldArea& held = opening.Held();
    opened->name_ = name;
    opened->openedBy_ = OwnProcessIdentity();
    opened->area_ = held.area;
    opened->fd_ = held.fd;
    opened->slot_ = held.slot;
    opened->device_ = held.device;
    opened->inode_ = held.inode;
    opened->madeNow_ = held.madeNow;
    return opened;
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
