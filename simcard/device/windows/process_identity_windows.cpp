#include <windows.h>

#include <atomic>

#include "process_identity.h"

namespace {

// Only PROCESS_QUERY_LIMITED_INFORMATION, which the system grants for nearly
// every process (SYNCHRONIZE it does not, for another user's or a protected
// one): a process whose id was given anew is then told apart by its
// creation time. False, with the system's error left, when it cannot be opened.
bool CreationTime(std::uint32_t processId, std::uint64_t& creation, bool& ended) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return false;
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    DWORD code = 0;
    ended = GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
    const DWORD error = GetLastError();
    CloseHandle(process);
    SetLastError(error);
    // In milliseconds: the low 32 bits then repeat only every 49 days.
    creation = ((static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime) / 10000;
    return known;
}

// This process's identity once known (0 before).
std::atomic<ProcessIdentity> ownIdentity{0};

}  // namespace

ProcessIdentity OwnProcessIdentity() {
    ProcessIdentity identity = ownIdentity.load(std::memory_order_acquire);
    if (identity != 0) return identity;
    std::uint64_t start = 0;
    bool ended = false;
    const auto processId = static_cast<std::uint32_t>(GetCurrentProcessId());
    if (!CreationTime(processId, start, ended)) start = 0;
    identity = PackProcessIdentity(processId, start);
    ownIdentity.store(identity, std::memory_order_release);
    return identity;
}

bool ProcessIsAlive(ProcessIdentity identity) {
    if (identity == 0) return false;
    if (identity == OwnProcessIdentity()) return true;
    const std::uint32_t processId = ProcessIdOf(identity);
    std::uint64_t start = 0;
    bool ended = false;
    if (!CreationTime(processId, start, ended)) {
        // Only "no such process" is certain; a process that may not be
        // looked at counts as alive.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    if (ended) return false;
    return KnownByIdOnly(identity) || PackProcessIdentity(processId, start) == identity;
}

// Windows has one namespace of process ids.
std::uint64_t OwnPidNamespace() { return 0; }

std::string OwnProgramName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
    std::string ascii;
    for (const wchar_t character : name)
        ascii += character >= 0x20 && character < 0x7f ? static_cast<char>(character) : '?';
    return ascii;
}
