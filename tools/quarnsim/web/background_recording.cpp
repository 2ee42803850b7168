/*
 * Keeps recordings in private temporary folders and runs a recording on a thread of its own.
 * PrivateFile makes a folder with an empty file in it and removes both when destroyed;
 * RemoveAbandonedPrivateFiles finds folders left by ended processes through the process ID in
 * their names. BackgroundRecording starts its thread in the constructor: stop_ carries the request
 * to stop to that thread, and done_, guarded by endLock_ and announced through ended_, carries its
 * end back to End.
 */
#include "background_recording.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr char kFolderPrefix[] = "quarnsim-record-";

}  // namespace

bool PrivateFile::Make(const std::string& name, std::string& error) {
    std::error_code failure;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(failure);
    if (failure) {
        error = "no temporary folder: " + failure.message();
        return false;
    }
    // Process 4321 gives quarnsim-record-4321-XXXXXX. mkdtemp overwrites the six X in place, hence
    // the writable, null-terminated copy below.
    std::string pattern = (temporary / (kFolderPrefix + std::to_string(getpid()) + "-XXXXXX")).string();
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    // mkdtemp makes the folder the user's alone (0700), under a name nobody could take before.
    if (mkdtemp(folder.data()) == nullptr) {
        error = "cannot make a folder in " + temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    // Kept before the file is made, so that the destructor removes the folder even when open
    // fails.
    folder_ = folder.data();
    const std::string path = folder_ + "/" + name;
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
        error = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    close(file);
    path_ = path;
    return true;
}

PrivateFile::~PrivateFile() {
    if (!path_.empty()) unlink(path_.c_str());
    // rmdir removes only an empty folder, so the file has to go first.
    if (!folder_.empty()) rmdir(folder_.c_str());
}

void RemoveAbandonedPrivateFiles() {
    std::error_code failure;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(failure);
    if (failure) return;
    for (std::filesystem::directory_iterator entry(temporary, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        // quarnsim-record-<process ID>-XXXXXX
        const std::string name = entry->path().filename().string();
        const std::size_t prefix = sizeof kFolderPrefix - 1;
        if (name.compare(0, prefix, kFolderPrefix) != 0) continue;
        pid_t process = 0;
        const char* const digits = name.c_str() + prefix;
        const auto parsed = std::from_chars(digits, name.c_str() + name.size(), process);
        // For quarnsim-record-4321-ab12Cd the number is 4321 and the rest, "-ab12Cd", is 7
        // characters long. Zero and negative numbers are skipped because kill would take them for
        // process groups.
        if (parsed.ec != std::errc() || parsed.ptr == digits || process <= 0 || *parsed.ptr != '-' ||
            std::strlen(parsed.ptr) != 7) {
            continue;
        }
        struct stat state {};
        if (lstat(entry->path().c_str(), &state) != 0 || !S_ISDIR(state.st_mode) || state.st_uid != geteuid()) {
            continue;
        }
        // Signal 0 delivers nothing and only tests for the process. Another error, such as EPERM
        // for another user's process, does not prove that it has ended, so the folder stays.
        if (kill(process, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry->path(), ignored);
    }
}

BackgroundRecording::BackgroundRecording(std::unique_ptr<CardStreamReader> reader, const std::string& path,
                                         RecordFormat format, std::function<bool(CardStatus&)> cardNow)
    : recorder_(std::move(reader), path, format, 0.0), cardNow_(std::move(cardNow)) {
    thread_ = std::thread([this] {
        RunRecorder(recorder_, cardNow_, stop_, "stopped on the page", [](const MeasurementRecorder::Summary&) {});
        // Setting done_ under the lock keeps End from missing the wake-up between its check and
        // its wait.
        const std::lock_guard<std::mutex> lock(endLock_);
        done_ = true;
        ended_.notify_all();
    });
}

BackgroundRecording::~BackgroundRecording() {
    stop_ = true;
    // Waits without a bound, unlike End, because the thread uses this object's members until it
    // returns.
    if (thread_.joinable()) thread_.join();
}

bool BackgroundRecording::End(std::chrono::milliseconds bound, std::string& error) {
    stop_ = true;
    {
        std::unique_lock<std::mutex> lock(endLock_);
        if (!ended_.wait_for(lock, bound, [this] { return done_; })) {
            error = "the recording did not end within " + std::to_string(bound.count()) +
                    " ms: it has been told to stop, and its file keeps what it had written";
            return false;
        }
    }
    // done_ is set just before the thread returns, so this join is short. A later End finds done_
    // still true and nothing left to join, and returns true again.
    if (thread_.joinable()) thread_.join();
    return true;
}
