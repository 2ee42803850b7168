/*
 * Measures in two ways: in this process, where a console reporter also notes each rate as it
 * prints it, and in a child, whose resource usage the kernel hands over when it is reaped. A
 * benchmark without a rate is missing from the map; a failed child gives -1.
 */
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            // The counter comes from SetItemsProcessed; a run without it gets no entry. Requiring
            // a positive rate keeps the division finite: 2e8 items per second gives 5 ns.
            if (items != run.counters.end() && items->second.value > 0) {
                nanosecondsPerItem[run.benchmark_name()] = 1e9 / items->second.value;
            }
        }
    }
    std::map<std::string, double> nanosecondsPerItem;
};

}  // namespace

std::map<std::string, double> RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.nanosecondsPerItem;
}

double ChildCpuSeconds(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1.0;
    int status = 0;
    struct rusage usage {};
    // A program that cannot be executed may show only here, as exit status 127.
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}
