#include "process_identity.h"

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#endif

namespace {

ProcessIdentity Pack(std::uint32_t processId, std::uint64_t startTime) {
    // A start time of 0 would make the identity of process 0 look like nobody.
    const auto start = static_cast<std::uint32_t>(startTime) | 1u;
    return (static_cast<ProcessIdentity>(processId) << 32) | start;
}

#ifdef _WIN32

bool CreationTime(std::uint32_t processId, std::uint64_t& creation, bool& ended) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) return false;
    FILETIME created, exited, kernel, user;
    const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    // In milliseconds: the low 32 bits then repeat only every 49 days.
    creation = ((static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime) / 10000;
    return known;
}

#else

// Field 22 of the stat entry: the start time in clock ticks since boot;
// field 3 the state ('Z': ended, not yet collected). Read from the main
// thread's entry, which holds the same: qemu-user rewrites a process's own
// /proc/<pid>/stat with a start time of its making, so that the process
// and the others would see different identities of it.
bool StartTime(std::uint32_t processId, std::uint64_t& start, bool& ended) {
    const std::string id = std::to_string(processId);
    std::ifstream file("/proc/" + id + "/task/" + id + "/stat");
    std::string text;
    if (!file || !std::getline(file, text)) return false;
    // The command name (field 2) may hold blanks and parentheses: the fields
    // after it start behind the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 3) ended = field == "Z" || field == "X";
        if (number == 22) {
            start = std::stoull(field);
            return true;
        }
    }
    return false;
}

#endif

}  // namespace

ProcessIdentity OwnProcessIdentity() {
    static const ProcessIdentity identity = [] {
        std::uint64_t start = 0;
        bool ended = false;
#ifdef _WIN32
        const auto processId = static_cast<std::uint32_t>(GetCurrentProcessId());
        CreationTime(processId, start, ended);
#else
        const auto processId = static_cast<std::uint32_t>(getpid());
        StartTime(processId, start, ended);
#endif
        return Pack(processId, start);
    }();
    return identity;
}

std::uint32_t ProcessIdOf(ProcessIdentity identity) { return static_cast<std::uint32_t>(identity >> 32); }

bool ProcessIsAlive(ProcessIdentity identity) {
    if (identity == 0) return false;
    if (identity == OwnProcessIdentity()) return true;
    std::uint64_t start = 0;
    bool ended = false;
#ifdef _WIN32
    const std::uint32_t processId = ProcessIdOf(identity);
    if (!CreationTime(processId, start, ended)) {
        // No such process; one that is not ours to look at is alive.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
#else
    if (!StartTime(ProcessIdOf(identity), start, ended)) return false;
#endif
    return !ended && Pack(ProcessIdOf(identity), start) == identity;
}

std::string OwnProgramName() {
#ifdef _WIN32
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
#else
    // The command name from the own stat entry (field 2), which is comm on a
    // kernel; under qemu-user comm names the emulator, and this entry the
    // program it runs.
    std::ifstream file("/proc/self/stat");
    std::string text;
    std::getline(file, text);
    const std::size_t open = text.find('('), close = text.rfind(')');
    std::string name = open != std::string::npos && close != std::string::npos && close > open
                           ? text.substr(open + 1, close - open - 1)
                           : std::string();
    for (char& character : name) {
        if (static_cast<unsigned char>(character) < 0x20 || static_cast<unsigned char>(character) >= 0x7f)
            character = '?';
    }
    return name;
#endif
}

std::int64_t SystemMonotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
