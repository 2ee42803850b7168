// CPU time per second of wall time of each program's polling loop on the
// realistic simulated card, on a pseudo-terminal as a user runs it: the
// streaming programs while they stream, bradask while it waits for a trigger
// that never comes, spelrin between its blocks, heltrum while it reads,
// fennoc and gorvish waiting for a key, pazzino between its values; a program
// of the suite's list not named here as it runs from its start. Each once on
// a card of its own and once on a shared card (one of the benchmark's own,
// removed at the end), side by side; and quarnsim watch, which has the shared
// card only, redrawing it five times a second.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shared_area.h"

namespace {

constexpr double kGoalShareOfACore = 0.05;
constexpr double kPanelGoalShareOfACore = 0.02;

struct Subject {
    const char* program;
    const char* what;
    const char* settings;  // QUARNSIM
    const char* typed;     // typed at the start
    const char* argument = nullptr;
    bool panel = false;  // quarnsim: the shared card only, and its own goal
};

struct Measurement {
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// Runs the program on a pseudo-terminal for the given time, or until it shows
// its finish prompt, and measures the CPU time it used.
Measurement Measure(const std::string& binDirectory, const Subject& subject, double seconds,
                    const std::string& moreSettings) {
    int master = -1;
    struct winsize size = {24, 80, 0, 0};
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("QUARNSIM", (std::string(subject.settings) + ";" + moreSettings).c_str(), 1);
        const std::string path = binDirectory + "/" + subject.program;
        execl(path.c_str(), path.c_str(), subject.argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    if (*subject.typed != '\0' && write(master, subject.typed, std::strlen(subject.typed)) < 0) return {};

    const auto start = std::chrono::steady_clock::now();
    std::string recent;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= seconds || recent.find("Fertig.") != std::string::npos) break;
        struct pollfd output = {master, POLLIN, 0};
        poll(&output, 1, 100);
        char chunk[4096];
        const ssize_t count = read(master, chunk, sizeof chunk);
        if (count > 0) recent = recent.substr(recent.size() > 64 ? recent.size() - 64 : 0) + std::string(chunk, count);
    }
    Measurement measurement;
    measurement.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(child, SIGTERM);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    close(master);
    measurement.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return measurement;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binDirectory = argc > 1 ? argv[1] : "build/bin";
    const double seconds = argc > 2 ? std::stod(argv[2]) : 10.0;
    const std::string moreSettings = argc > 3 ? argv[3] : "";  // settings for every run, e.g. "query_latency 100"
    // What each program does while measured, and how it is brought there.
    const std::vector<Subject> guided = {
        {"trambo", "streaming", "", ""},
        {"quenzil", "streaming", "", ""},
        {"morvade", "streaming", "", ""},
        {"heltrum", "reading single values", "", "QV2-104233\r"},
        {"bradask", "waiting for its trigger", "trigger never", ""},
        {"spelrin", "between its blocks", "", ""},
        {"fennoc", "waiting for a digit", "", ""},
        {"gorvish", "waiting for a digit", "", ""},
        {"pazzino", "writing its values", "", ""},
    };
    // Every program of the build's list (QUARN_PROGRAMS), in that order, then the panel.
    std::vector<Subject> subjects;
    std::vector<std::string> names;
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = std::string(QUARN_PROGRAMS).find(',', start);
        names.push_back(std::string(QUARN_PROGRAMS).substr(start, end == std::string::npos ? end : end - start));
    }
    for (const std::string& name : names) {
        Subject subject = {name.c_str(), "at its start", "", ""};
        for (const Subject& known : guided) {
            if (name == known.program) subject = known;
        }
        subjects.push_back(subject);
    }
    subjects.push_back({"quarnsim", "watch", "", "", "watch", true});
    const std::string sharedCard = "bench-" + std::to_string(getpid());
    std::printf(
        "CPU time per second of wall time over up to %.0f s, on a pseudo-terminal, realistic card:\n"
        "  %-8s %-24s %15s %15s\n",
        seconds, "", "", "card of its own", "shared card");
    bool allWithinGoal = true;
    bool panelWithinGoal = true;
    for (const Subject& subject : subjects) {
        double shares[2] = {};
        for (const bool shared : {false, true}) {
            if (subject.panel && !shared) continue;
            const std::string settings = (shared ? "device shared " + sharedCard + ";" : std::string()) + moreSettings;
            const Measurement measurement = Measure(binDirectory, subject, seconds, settings);
            shares[shared ? 1 : 0] = measurement.cpuSeconds / measurement.wallSeconds;
            if (subject.panel) {
                panelWithinGoal &= shares[1] < kPanelGoalShareOfACore;
            } else {
                allWithinGoal &= shares[shared ? 1 : 0] < kGoalShareOfACore;
            }
        }
        if (subject.panel) {
            std::printf("  %-8s %-24s %15s %11.2f %%\n", subject.program, subject.what, "-", shares[1] * 100.0);
        } else {
            std::printf("  %-8s %-24s %11.2f %%   %11.2f %%\n", subject.program, subject.what, shares[0] * 100.0,
                        shares[1] * 100.0);
        }
    }
    SharedArea::Remove(sharedCard);
    std::printf("Goal: every program below %.0f %% of a core: %s\n", kGoalShareOfACore * 100.0,
                allWithinGoal ? "met" : "NOT met");
    std::printf("Goal: quarnsim watch below %.0f %% of a core: %s\n", kPanelGoalShareOfACore * 100.0,
                panelWithinGoal ? "met" : "NOT met");
    return 0;
}
