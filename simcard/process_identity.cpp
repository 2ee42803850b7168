#include "process_identity.h"

#include <atomic>
#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

namespace {

// This process's identity and PID namespace once known (0 and kUnknown before).
std::atomic<ProcessIdentity> ownIdentity{0};

#ifndef _WIN32

constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
std::atomic<std::uint64_t> ownNamespace{kUnknown};

// In the child of a fork(): the parent's identity is not the child's.
void ForgetOwnIdentity() {
    ownIdentity.store(0, std::memory_order_relaxed);
    ownNamespace.store(kUnknown, std::memory_order_relaxed);
}

// Whether /proc shows this process under the id it has: a /proc of another
// PID namespace shows another process under it.
bool ProcShowsItself(std::uint32_t processId) {
    char link[32] = {};
    const ssize_t length = readlink("/proc/self", link, sizeof link - 1);
    return length > 0 && std::string(link, static_cast<std::size_t>(length)) == std::to_string(processId);
}

// No process of that id exists (in this PID namespace): the one certain answer.
bool NoSuchProcess(std::uint32_t processId) { return kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH; }

#endif

// An identity whose process did not know its own start time.
bool KnownByIdOnly(ProcessIdentity identity) { return static_cast<std::uint32_t>(identity) == 1u; }

}  // namespace

ProcessIdentity OwnProcessIdentity() {
    ProcessIdentity identity = ownIdentity.load(std::memory_order_acquire);
    if (identity != 0) return identity;
    std::uint64_t start = 0;
    bool ended = false;
#ifdef _WIN32
    const auto processId = static_cast<std::uint32_t>(GetCurrentProcessId());
    if (!CreationTime(processId, start, ended)) start = 0;
#else
    // Once per process image; the child of a fork() computes its own.
    static const int forgetsAtFork = pthread_atfork(nullptr, nullptr, ForgetOwnIdentity);
    static_cast<void>(forgetsAtFork);
    const auto processId = static_cast<std::uint32_t>(getpid());
    if (!ProcShowsItself(processId) || !StartTime(processId, start, ended)) start = 0;
#endif
    identity = Pack(processId, start);
    ownIdentity.store(identity, std::memory_order_release);
    return identity;
}

std::uint32_t ProcessIdOf(ProcessIdentity identity) { return static_cast<std::uint32_t>(identity >> 32); }

bool ProcessIsAlive(ProcessIdentity identity) {
    if (identity == 0) return false;
    if (identity == OwnProcessIdentity()) return true;
    const std::uint32_t processId = ProcessIdOf(identity);
    std::uint64_t start = 0;
    bool ended = false;
#ifdef _WIN32
    if (!CreationTime(processId, start, ended)) {
        // Only "no such process" is certain; a process that may not be
        // looked at counts as alive.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
#else
    if (processId == 0 || processId > static_cast<std::uint32_t>(INT_MAX)) return false;  // no process has it
    if (NoSuchProcess(processId)) return false;
    if (KnownByIdOnly(identity)) return true;
    if (!StartTime(processId, start, ended)) {
        // Ended in the meantime, or /proc is not to be read: alive unless gone.
        return !NoSuchProcess(processId);
    }
#endif
    if (ended) return false;
    return KnownByIdOnly(identity) || Pack(processId, start) == identity;
}

std::uint64_t OwnPidNamespace() {
#ifdef _WIN32
    return 0;
#else
    std::uint64_t known = ownNamespace.load(std::memory_order_acquire);
    if (known != kUnknown) return known;
    struct stat status {};
    known = stat("/proc/self/ns/pid", &status) == 0 ? static_cast<std::uint64_t>(status.st_ino) : 0;
    ownNamespace.store(known, std::memory_order_release);
    return known;
#endif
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
