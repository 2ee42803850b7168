// The shared card on Windows: a file in the user's local application data,
// mapped without a name, as shared_area.h describes.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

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
    const std::string systemName = SystemName(name);
    const auto failedWith = [&](DWORD error, const std::string& german, const std::string& english) {
        const std::string code = std::to_string(error);
        problem = Problem("gemeinsame Karte " + Shown(name) + ": " + german + " (Fehler " + code + ")",
                          "the shared card " + Shown(name) + " (" + systemName + ") " + english + ": error " + code);
        return nullptr;
    };
    const std::wstring path = AreaFile(name, true);
    if (path.empty()) {
        return failedWith(GetLastError(), "kein Ordner fuer sie (LOCALAPPDATA, TEMP)",
                          "has no folder (neither LOCALAPPDATA nor the temporary folder is known)");
    }
    std::mt19937 random(GetCurrentProcessId());
    const auto started = std::chrono::steady_clock::now();
    const auto late = [&] { return std::chrono::steady_clock::now() - started > kOpenBound; };

    // Fills the file, held with no sharing at all: nobody else has it open.
    const auto makeIn = [&](HANDLE file) -> bool {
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
    };

    bool madeNow = false;
    while (true) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kSharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION && !late()) {
                // Another process makes it (or makes it anew) right now.
                Pause(random);
                continue;
            }
            if (error != ERROR_FILE_NOT_FOUND) return failedWith(error, "nicht zu oeffnen", "cannot be opened");
            // Exactly one process makes the file, with no sharing until it is filled.
            HANDLE made = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (made == INVALID_HANDLE_VALUE) {
                const DWORD makeError = GetLastError();
                if ((makeError == ERROR_FILE_EXISTS || makeError == ERROR_SHARING_VIOLATION) && !late()) continue;
                return failedWith(makeError, "nicht anlegbar", "cannot be made");
            }
            const bool filled = makeIn(made);
            const DWORD fillError = GetLastError();
            CloseHandle(made);
            if (!filled) {
                DeleteFileW(path.c_str());
                if (fillError == ERROR_DISK_FULL) {
                    return failedWith(fillError, "kein Platz fuer sie: Platz schaffen, dann neu starten",
                                      "has no room on the disk: make room, then try again");
                }
                return failedWith(fillError, "nicht anlegbar", "cannot be made");
            }
            madeNow = true;
            continue;
        }
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size)) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            return failedWith(error, "nicht zu pruefen", "cannot be checked");
        }
        AreaFault fault = AreaFault::WrongSize;
        std::uint64_t user = 0;
        if (size.QuadPart == static_cast<LONGLONG>(sizeof(DeviceArea))) {
            // Without a name: the mapping is this file's, never another's.
            HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
            void* view =
                mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DeviceArea)) : nullptr;
            if (view == nullptr) {
                const DWORD error = GetLastError();
                if (mapping != nullptr) CloseHandle(mapping);
                CloseHandle(file);
                return failedWith(error, "nicht einblendbar", "cannot be mapped");
            }
            auto* area = static_cast<DeviceArea*>(view);
            fault = Fault(*area);
            if (fault == AreaFault::None) {
                std::unique_ptr<SharedArea> opened(new SharedArea);
                opened->name_ = name;
                opened->openedBy_ = OwnProcessIdentity();
                opened->mapping_ = mapping;
                opened->file_ = file;  // held open: the file is in use while it is
                opened->area_ = area;
                opened->madeNow_ = madeNow;
                opened->slot_ = AttachProcess(*area);
                return opened;
            }
            user = LiveAttachedProcess(*area);
            UnmapViewOfFile(view);
            CloseHandle(mapping);
        }
        CloseHandle(file);
        // Not usable: made anew in place, but only when no process has the
        // file open (it cannot then be opened without sharing).
        HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (alone == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND && !late()) continue;
            if (error == ERROR_SHARING_VIOLATION) {
                // Another process has it open: one of another layout (in the
                // table), or one that looks at it or makes it anew right now.
                if (user == 0 && !late()) {
                    Pause(random);
                    continue;
                }
                problem = InUse(name, fault, ProcessIdOf(user));
                return nullptr;
            }
            return failedWith(error, "nicht zu oeffnen", "cannot be opened");
        }
        const bool filled = makeIn(alone);
        const DWORD fillError = GetLastError();
        CloseHandle(alone);
        if (!filled) return failedWith(fillError, "nicht anlegbar", "cannot be made");
        madeNow = true;
    }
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
