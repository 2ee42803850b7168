// The shared card on Windows: a file in the user's local application data,
// mapped without a name, as shared_area.h describes.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include "shared_area.h"
#include "shared_area_opening.h"

using namespace area_opening;

namespace {

// The user's name as the session's environment gives it (GetUserNameW would
// make the DLL need ADVAPI32.dll): only a part of the name, since the file
// in the user's own folder is what keeps other users out.
std::wstring UserPart() {
    wchar_t user[257] = {};
    std::wstring cleaned;
    const DWORD length = GetEnvironmentVariableW(L"USERNAME", user, 257);
    if (length > 0 && length < 257) {
        for (const wchar_t* at = user; *at != L'\0'; ++at) {
            const wchar_t character = *at;
            const bool plain = (character >= L'a' && character <= L'z') || (character >= L'A' && character <= L'Z') ||
                               (character >= L'0' && character <= L'9') || character == L'_' || character == L'-';
            cleaned += plain ? character : L'_';
        }
    }
    return cleaned.empty() ? std::wstring(L"user") : cleaned;
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A mapping without a file ends with the last process that holds it; the
// card must keep its state from one program to the next, so the area lives
// in a file of the user's own (local application data, which only the user
// can open): %LOCALAPPDATA%\quarnsim\<name>.card. Empty when neither that
// nor the temporary folder can be found.
std::wstring AreaFile(const std::string& name, bool makeFolder) {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return std::wstring();
    std::wstring path(folder, length);
    if (path.back() != L'\\') path += L'\\';
    path += L"quarnsim";
    if (makeFolder) CreateDirectoryW(path.c_str(), nullptr);
    return path + L"\\" + (name.empty() ? std::wstring(L"default") : Widened(name)) + L".card";
}

constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Fills the file, held with no sharing at all: nobody else has it open.
bool FillArea(HANDLE file, const std::function<void(DeviceArea&)>& make) {
    LARGE_INTEGER size{};
    size.QuadPart = static_cast<LONGLONG>(sizeof(DeviceArea));
    LARGE_INTEGER start{};
    // From nothing: whatever was left in it goes.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
        !SetFilePointerEx(file, size, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        return false;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (mapping == nullptr) return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DeviceArea));
    if (view == nullptr) {
        CloseHandle(mapping);
        return false;
    }
    auto* area = static_cast<DeviceArea*>(view);
    make(*area);
    Publish(*area);
    FlushViewOfFile(view, 0);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return true;
}

// The file found under the card's name, open with sharing, and its area
// mapped once it has the area's size. Unmapped and closed when it goes,
// unless its area is handed over to the SharedArea.
struct FoundFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    DeviceArea* area = nullptr;

    FoundFile() = default;
    FoundFile(const FoundFile&) = delete;
    FoundFile& operator=(const FoundFile&) = delete;
    ~FoundFile() { Close(); }

    void Close() {
        if (area != nullptr) UnmapViewOfFile(area);
        if (mapping != nullptr) CloseHandle(mapping);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        area = nullptr;
        mapping = nullptr;
        file = INVALID_HANDLE_VALUE;
    }
    // Handed over: neither unmapped nor closed here any more.
    void Release() {
        area = nullptr;
        mapping = nullptr;
        file = INVALID_HANDLE_VALUE;
    }
};

// What an opening hands to its SharedArea: the file held open (it is in use
// while it is), its mapping, and this process's slot in its table.
struct HeldArea {
    HANDLE file = nullptr;
    HANDLE mapping = nullptr;
    DeviceArea* area = nullptr;
    int slot = -1;
    bool madeNow = false;
};

// Where a step of opening a card ended.
enum class Step {
    kNext,    // this step is done: the next one follows
    kOpened,  // the area is held
    kFailed,  // the problem says why
    kAgain,   // another process changed the file, or must finish first: look again
};

// One process's opening of one card, in steps: find the file under the name
// (a new one made where there is none), validate it and attach to it, or make
// a file that is not usable anew once nobody has it open.
class Opening {
public:
    Opening(const std::string& name, const std::function<void(DeviceArea&)>& make, AreaProblem& problem)
        : name_(name),
          systemName_(SharedArea::SystemName(name)),
          make_(make),
          problem_(problem),
          random_(GetCurrentProcessId()) {}

    bool Run();
    const HeldArea& Held() const { return held_; }

private:
    Step Try();
    Step Find(FoundFile& found);
    Step NotOpened(DWORD error);
    Step MakeNew();
    Step Validate(FoundFile& found);
    Step Map(FoundFile& found);
    Step Attach(FoundFile& found);
    Step RemakeStale(AreaFault fault, std::uint64_t user);
    Step NotAlone(DWORD error, AreaFault fault, std::uint64_t user);

    bool Late() const { return std::chrono::steady_clock::now() - started_ > kOpenBound; }
    Step Failed(DWORD error, const std::string& german, const std::string& english) {
        const std::string code = std::to_string(error);
        problem_ = Problem("gemeinsame Karte " + Shown(name_) + ": " + german + " (Fehler " + code + ")",
                           "the shared card " + Shown(name_) + " (" + systemName_ + ") " + english + ": error " + code);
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
    const std::string systemName_;
    std::wstring path_;
    const std::function<void(DeviceArea&)>& make_;
    AreaProblem& problem_;
    HeldArea held_;
    std::mt19937 random_;
    std::chrono::steady_clock::time_point started_;
    bool madeNow_ = false;  // this process made the file (anew) on its way
};

bool Opening::Run() {
    path_ = AreaFile(name_, true);
    if (path_.empty()) {
        Failed(GetLastError(), "kein Ordner fuer sie (LOCALAPPDATA, TEMP)",
               "has no folder (neither LOCALAPPDATA nor the temporary folder is known)");
        return false;
    }
    started_ = std::chrono::steady_clock::now();
    while (true) {
        const Step step = Try();
        if (step == Step::kOpened) return true;
        if (step == Step::kFailed) return false;
    }
}

// One look at the name: the card found there opened, or made (anew).
Step Opening::Try() {
    FoundFile found;
    if (const Step step = Find(found); step != Step::kNext) return step;
    return Validate(found);
}

// The file under the name, open for reading and writing with others.
Step Opening::Find(FoundFile& found) {
    found.file = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, kSharing, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (found.file == INVALID_HANDLE_VALUE) return NotOpened(GetLastError());
    return Step::kNext;
}

// Not opened: another process makes the file (or makes it anew) right now,
// or there is none yet and it is made.
Step Opening::NotOpened(DWORD error) {
    if (error == ERROR_SHARING_VIOLATION && !Late()) return AgainAfterPause();
    if (error != ERROR_FILE_NOT_FOUND) return Failed(error, "nicht zu oeffnen", "cannot be opened");
    return MakeNew();
}

// Exactly one process makes the file, with no sharing until it is filled.
Step Opening::MakeNew() {
    HANDLE made = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if ((error == ERROR_FILE_EXISTS || error == ERROR_SHARING_VIOLATION) && !Late()) return Step::kAgain;
        return Failed(error, "nicht anlegbar", "cannot be made");
    }
    const bool filled = FillArea(made, make_);
    const DWORD error = GetLastError();
    CloseHandle(made);
    if (!filled) {
        DeleteFileW(path_.c_str());
        if (error == ERROR_DISK_FULL) {
            return Failed(error, "kein Platz fuer sie: Platz schaffen, dann neu starten",
                          "has no room on the disk: make room, then try again");
        }
        return Failed(error, "nicht anlegbar", "cannot be made");
    }
    madeNow_ = true;
    return Step::kAgain;
}

// A file of the area's size is mapped and checked: a usable area is
// attached to, any other made anew.
Step Opening::Validate(FoundFile& found) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(found.file, &size)) {
        const DWORD error = GetLastError();
        found.Close();
        return Failed(error, "nicht zu pruefen", "cannot be checked");
    }
    if (size.QuadPart != static_cast<LONGLONG>(sizeof(DeviceArea))) {
        found.Close();
        return RemakeStale(AreaFault::WrongSize, 0);
    }
    if (const Step step = Map(found); step != Step::kNext) return step;
    const AreaFault fault = Fault(*found.area);
    if (fault == AreaFault::None) return Attach(found);
    const std::uint64_t user = LiveAttachedProcess(*found.area);
    found.Close();
    return RemakeStale(fault, user);
}

// Without a name: the mapping is this file's, never another's.
Step Opening::Map(FoundFile& found) {
    found.mapping = CreateFileMappingW(found.file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    void* view = found.mapping != nullptr ? MapViewOfFile(found.mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DeviceArea))
                                          : nullptr;
    if (view == nullptr) {
        const DWORD error = GetLastError();
        found.Close();
        return Failed(error, "nicht einblendbar", "cannot be mapped");
    }
    found.area = static_cast<DeviceArea*>(view);
    return Step::kNext;
}

// A usable area: this process in its table, the file held open.
Step Opening::Attach(FoundFile& found) {
    held_.file = found.file;
    held_.mapping = found.mapping;
    held_.area = found.area;
    held_.slot = AttachProcess(*found.area);
    held_.madeNow = madeNow_;
    found.Release();
    return Step::kOpened;
}

// Not usable: made anew in place, but only when no process has the file
// open (it cannot then be opened without sharing).
Step Opening::RemakeStale(AreaFault fault, std::uint64_t user) {
    HANDLE alone = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (alone == INVALID_HANDLE_VALUE) return NotAlone(GetLastError(), fault, user);
    const bool filled = FillArea(alone, make_);
    const DWORD error = GetLastError();
    CloseHandle(alone);
    if (!filled) return Failed(error, "nicht anlegbar", "cannot be made");
    madeNow_ = true;
    return Step::kAgain;
}

// Not made anew: another process has the file open, one of another layout
// (in the table), or one that looks at it or makes it anew right now.
Step Opening::NotAlone(DWORD error, AreaFault fault, std::uint64_t user) {
    if (error == ERROR_FILE_NOT_FOUND && !Late()) return Step::kAgain;
    if (error != ERROR_SHARING_VIOLATION) return Failed(error, "nicht zu oeffnen", "cannot be opened");
    if (user == 0 && !Late()) return AgainAfterPause();
    return Failed(InUse(name_, fault, ProcessIdOf(user)));
}

}  // namespace

std::string SharedArea::SystemName(const std::string& name) {
    const std::wstring user = UserPart();
    return "Local\\quarnsim-" + std::string(user.begin(), user.end()) + (name.empty() ? "" : "-" + name);
}

bool SharedArea::Remove(const std::string& name) {
    const std::wstring path = AreaFile(name, false);
    return !path.empty() && DeleteFileW(path.c_str()) != 0;
}

bool SharedArea::Exists(const std::string& name) {
    if (GetFileAttributesW(AreaFile(name, false).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::unique_ptr<SharedArea> SharedArea::Open(const std::string& name, const std::function<void(DeviceArea&)>& make,
                                             AreaProblem& problem) {
    Opening opening(name, make, problem);
    if (!opening.Run()) return nullptr;
    std::unique_ptr<SharedArea> opened(new SharedArea);
    const HeldArea& held = opening.Held();
    opened->name_ = name;
    opened->openedBy_ = OwnProcessIdentity();
    opened->mapping_ = held.mapping;
    opened->file_ = held.file;
    opened->area_ = held.area;
    opened->madeNow_ = held.madeNow;
    opened->slot_ = held.slot;
    return opened;
}

AreaUsers SharedArea::Users() const {
    AreaUsers users;
    for (const auto& slot : area_->attached) {
        const std::uint64_t process = slot.load(std::memory_order_acquire);
        if (process != 0 && ProcessIsAlive(process)) ++users.inTable;
    }
    users.beyondTable = -1;
    return users;
}

SharedArea::~SharedArea() {
    if (area_ != nullptr) {
        if (OwnProcessIdentity() == openedBy_) DetachProcess(*area_, slot_);
        UnmapViewOfFile(area_);
    }
    if (mapping_ != nullptr) CloseHandle(mapping_);
    if (file_ != nullptr) CloseHandle(file_);
}
