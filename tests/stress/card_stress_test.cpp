// The stress test of the shared card: rounds of a dozen processes (ten
// programs through the library, two front panels through DeviceControl) that
// start together on one shared card of the test's own, act at random, and are
// killed with SIGKILL at random moments. Between its rounds the card is
// removed, made corrupt (to be made anew by all at once) or kept. Whatever
// the timing, each round checks:
// - every live process sees the same card: each program writes a pin of its
//   own, the panel sets input 13 to a token voltage, and every program reads
//   back all pins of the living and the token;
// - at most one process measures, and the card's owner is that one (or none
//   alive);
// - a dead owner's card is taken over: the one that measures is killed and
//   another starts a measurement, which must succeed;
// - the sequence counters are equal once no writer lives (after a reading,
//   which closes the gap of a writer killed between them);
// - nothing crashed or hung: every process ends with exit status 0 or by the
//   test's SIGKILL, every answer comes within a bound that only a hung
//   process misses, and no result is one that no interleaving explains.
// The randomness decides only when to kill and what to do; the checks hold
// for every timing. The run prints its seed and figures:
//   QUARN_STRESS_SEED=<seed>   repeats a run
//   QUARN_STRESS_SECONDS=<s>   its length (default 30)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device_area.h"
#include "device_control.h"
#include "process_identity.h"
#include "program_runner.h"
#include "raw_area.h"
#include "shared_area.h"
#include "test_shared_card.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPrograms = 10;
constexpr int kPanels = 2;
// Only a hung process takes so long to answer.
constexpr auto kAnswerBound = std::chrono::seconds(30);

// A worker process: lines to its standard input, lines from its output.
class Worker {
public:
    Worker(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, bool program)
        : program_(program) {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = StartProgram(arguments, environment, {toChild[0], fromChild[1], -1});
        close(toChild[0]);
        close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
    }
    ~Worker() {
        if (Alive()) Kill();
        if (input_ >= 0) close(input_);
        close(output_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool Program() const { return program_; }
    bool Alive() const { return !ended_; }
    pid_t Pid() const { return pid_; }
    bool KilledByTest() const { return killed_; }

    void Send(const std::string& line) {
        const std::string text = line + "\n";
        if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            ADD_FAILURE() << "process " << pid_ << " does not take its input";
        }
    }

    // The next line; "" when the process ended or hung.
    std::string Line() {
        const auto giveUp = Clock::now() + kAnswerBound;
        while (true) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (line.rfind("wrong", 0) == 0) ADD_FAILURE() << "process " << pid_ << ": " << line;
                return line;
            }
            if (Clock::now() > giveUp) {
                ADD_FAILURE() << "process " << pid_ << " hangs: no answer within "
                              << std::chrono::duration_cast<std::chrono::seconds>(kAnswerBound).count() << " s";
                return std::string();
            }
            struct pollfd ready = {output_, POLLIN, 0};
            if (poll(&ready, 1, 100) < 0) continue;
            if ((ready.revents & (POLLIN | POLLHUP)) == 0) continue;
            char chunk[512];
            const ssize_t count = read(output_, chunk, sizeof chunk);
            if (count <= 0) return std::string();
            pending_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Asks and expects an answer that starts with what.
    std::string Ask(const std::string& line, const std::string& what) {
        Send(line);
        const std::string answer = Line();
        if (answer.rfind(what, 0) != 0) {
            ADD_FAILURE() << "process " << pid_ << " answered \"" << answer << "\" to \"" << line << "\"";
        }
        return answer;
    }

    void Kill() {
        kill(pid_, SIGKILL);
        killed_ = true;
        Reap();
    }

    // Waits for its end: exit status 0, or the test's SIGKILL.
    void Reap() {
        if (ended_) return;
        if (input_ >= 0) close(input_);
        input_ = -1;
        int status = 0;
        const auto giveUp = Clock::now() + kAnswerBound;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > giveUp) {
                ADD_FAILURE() << "process " << pid_ << " hangs at its end";
                kill(pid_, SIGKILL);
                killed_ = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ended_ = true;
        // What it said before it ended (a "wrong" line fails the test).
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            if (pending_.compare(0, 5, "wrong") == 0)
                ADD_FAILURE() << "process " << pid_ << ": " << pending_.substr(0, end);
            pending_.erase(0, end + 1);
        }
        if (killed_) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "process " << pid_;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "process " << pid_ << " ended with "
                << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                        : "exit status " + std::to_string(WEXITSTATUS(status)));
        }
    }

private:
    bool program_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ended_ = false;
    bool killed_ = false;
    std::string pending_;
};

// Gaps between the counters of the card's records.
int CounterGaps(DeviceArea& area) {
    int gaps = 0;
    for (const CardRecord& card : AreaCards(area)) {
        gaps += card.signalWritesBegun.load() != card.signalWritesEnded.load() ? 1 : 0;
        gaps += card.measureWritesBegun.load() != card.measureWritesEnded.load() ? 1 : 0;
    }
    return gaps;
}

std::uint64_t Seed() {
    if (const char* given = std::getenv("QUARN_STRESS_SEED"); given != nullptr && *given != '\0') {
        return std::strtoull(given, nullptr, 10);
    }
    return (static_cast<std::uint64_t>(std::random_device()()) << 32) ^ std::random_device()();
}

double Seconds() {
    if (const char* given = std::getenv("QUARN_STRESS_SECONDS"); given != nullptr && *given != '\0') {
        return std::max(1.0, std::atof(given));
    }
    return 30.0;
}

// What a run did.
struct Figures {
    int rounds = 0, started = 0, killedAtRandom = 0, ownersKilledAtRandom = 0, killedWhileStarting = 0;
    int roundsNew = 0, roundsRemade = 0, roundsKept = 0;
    int sameCardChecks = 0, measuringSeen = 0, startsChecked = 0, takeovers = 0, gapsClosed = 0, makersLeftovers = 0;
};

class Stress {
public:
    Stress(std::uint64_t seed, const TestSharedCard& card) : random_(seed), card_(card) {
        environment_ = {"PATH=/usr/bin:/bin", "QUARNSIM=" + card.SettingsLine()};
        if (const char* path = std::getenv("LD_LIBRARY_PATH"))
            environment_.push_back(std::string("LD_LIBRARY_PATH=") + path);
        // A report ends a process with its own exit status, which fails the round.
        for (const auto& [name, value] : SanitizerEnvironment()) environment_.push_back(name + "=" + value);
    }

    void Round(Figures& figures) {
        const int round = figures.rounds++;
        Prepare(figures);
        std::vector<std::unique_ptr<Worker>> workers;
        for (int index = 0; index < kPrograms + kPanels; ++index) {
            const bool program = index < kPrograms;
            const std::string seed = std::to_string(Uniform(0, 1 << 30));
            workers.push_back(std::make_unique<Worker>(
                program ? std::vector<std::string>{QUARN_STRESS_PROGRAM, std::to_string(index), seed}
                        : std::vector<std::string>{QUARN_STRESS_PANEL, card_.Name(), seed},
                environment_, program));
        }
        figures.started += static_cast<int>(workers.size());
        // The barrier: all of them are blocked on their input until now.
        for (auto& worker : workers) worker->Send("go");
        const auto released = Clock::now();

        // Acting, with kills at random moments (some while they open the card).
        const int acting = Uniform(300, 900);
        std::vector<int> kills;
        for (int kill = Uniform(0, 4); kill > 0; --kill)
            kills.push_back(Uniform(0, 4) == 0 ? Uniform(0, 5) : Uniform(0, acting));
        std::sort(kills.begin(), kills.end());
        for (const int at : kills) {
            std::this_thread::sleep_until(released + std::chrono::milliseconds(at));
            Worker* target = Owner(workers);
            if (target == nullptr || Uniform(0, 1) == 0) target = RandomLiving(workers, false);
            if (target == nullptr) continue;
            figures.ownersKilledAtRandom += target == Owner(workers) ? 1 : 0;
            figures.killedWhileStarting += at <= 5 ? 1 : 0;
            target->Kill();
            ++figures.killedAtRandom;
        }
        std::this_thread::sleep_until(released + std::chrono::milliseconds(acting));

        Check(workers, figures, round);
        for (auto& worker : workers) {
            if (worker->Alive()) worker->Send("exit");
        }
        for (auto& worker : workers) worker->Reap();
        CheckCounters(figures, round);
    }

private:
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // The card as the round finds it: none, one to be made anew by all at
    // once (corrupt, or of another layout, with nobody using it), or as the
    // last round left it.
    void Prepare(Figures& figures) {
        const int kind = Uniform(0, 2);
        RawArea area(card_.Name());
        if (kind == 0 || !area.Mapped()) {
            SharedArea::Remove(card_.Name());
            ++figures.roundsNew;
        } else if (kind == 1) {
            if (Uniform(0, 1) == 0) {
                area->magic.store(0x0badcafe);
            } else {
                area->layoutVersion.store(kDeviceAreaLayoutVersion + 40);
            }
            ++figures.roundsRemade;
        } else {
            ++figures.roundsKept;
        }
    }

    // The process id of card 0's owner (0: none).
    std::uint32_t OwnerId() {
        RawArea area(card_.Name());
        if (!area.Mapped() || area->magic.load() != kDeviceAreaMagic) return 0;
        return ProcessIdOf(area->cards[0].owner.load());
    }

    // The worker that owns the card's measurement, if a live one does.
    Worker* Owner(std::vector<std::unique_ptr<Worker>>& workers) {
        const std::uint32_t owner = OwnerId();
        for (auto& worker : workers) {
            if (worker->Alive() && static_cast<std::uint32_t>(worker->Pid()) == owner) return worker.get();
        }
        return nullptr;
    }

    Worker* RandomLiving(std::vector<std::unique_ptr<Worker>>& workers, bool programOnly, Worker* besides = nullptr) {
        std::vector<Worker*> living;
        for (auto& worker : workers) {
            if (worker->Alive() && worker.get() != besides && (!programOnly || worker->Program()))
                living.push_back(worker.get());
        }
        return living.empty() ? nullptr
                              : living[static_cast<std::size_t>(Uniform(0, static_cast<int>(living.size()) - 1))];
    }

    void Check(std::vector<std::unique_ptr<Worker>>& workers, Figures& figures, int round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (auto& worker : workers) {
            if (worker->Alive()) worker->Send("pause");
        }
        for (auto& worker : workers) {
            if (!worker->Alive()) continue;
            EXPECT_EQ(worker->Line(), "paused") << "process " << worker->Pid();
        }
        // Plugged in, and the token on input 13, by a panel (or the test itself).
        char token[32];
        std::snprintf(token, sizeof token, "%.2f", Uniform(-899, 899) / 100.0);
        Worker* panel = nullptr;
        for (auto& worker : workers) {
            if (worker->Alive() && !worker->Program()) panel = worker.get();
        }
        if (panel != nullptr) {
            panel->Ask("plug", "plug 0");
            panel->Ask(std::string("token ") + token, "token 0");
        } else {
            std::string error;
            std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card_.Name(), error);
            ASSERT_NE(control, nullptr) << error;
            EXPECT_TRUE(control->Plug(kAllCards, error)) << error;
            EXPECT_TRUE(control->Set(std::string("analog 13 constant ") + token, kAllCards, error)) << error;
        }
        // Each program's pin, then every program reads all of them.
        unsigned expected = 0, mask = 0;
        for (int index = 0; index < kPrograms; ++index) {
            Worker& worker = *workers[static_cast<std::size_t>(index)];
            if (!worker.Alive()) continue;
            const int state = Uniform(0, 1);
            worker.Ask("pin " + std::to_string(index) + " " + std::to_string(state), "pin 0");
            mask |= 1u << index;
            expected |= static_cast<unsigned>(state) << index;
        }
        Worker* measuring = nullptr;
        int measurers = 0;
        for (int index = 0; index < kPrograms; ++index) {
            Worker& worker = *workers[static_cast<std::size_t>(index)];
            if (!worker.Alive()) continue;
            std::istringstream answer(worker.Ask("look", "look "));
            std::string word;
            unsigned pins = 0;
            int counted = 0;
            double volts = 0.0;
            answer >> word >> pins >> counted >> volts;
            EXPECT_EQ(pins & (mask | 1u << 16), expected)
                << "process " << worker.Pid() << " sees other pins than the living wrote: another card";
            EXPECT_NEAR(volts, std::atof(token), 1e-6)
                << "process " << worker.Pid() << " does not see the panel's token: another card";
            EXPECT_TRUE(counted == 0 || counted == 8 || counted == 4) << "count query: " << counted;
            if (counted == 0 || counted == 8) {
                ++measurers;
                measuring = &worker;
            }
            ++figures.sameCardChecks;
        }
        EXPECT_LE(measurers, 1) << "processes that measure on the card at once";
        figures.measuringSeen += measurers;
        Worker* owner = Owner(workers);
        if (measuring != nullptr) {
            EXPECT_EQ(owner, measuring) << "the card's owner is not the process that measures";
        } else {
            EXPECT_TRUE(owner == nullptr || !owner->Program()) << "a live program owns the card but does not measure";
        }
        // A dead owner's card is taken over by the next that starts: the one
        // that measures is killed now, or an owner was killed before.
        if (measuring != nullptr) measuring->Kill();
        Worker* next = RandomLiving(workers, true);
        if (next != nullptr) {
            const bool deadOwner = OwnerId() != 0;
            next->Ask("start", "start 0");
            ++figures.startsChecked;
            figures.takeovers += deadOwner ? 1 : 0;
            // It stops, or it dies measuring (the next round finds its card).
            if (Uniform(0, 1) == 0) {
                next->Ask("stop", "stop 0");
            } else {
                next->Kill();
            }
        }
    }

    // No writer lives: after a reading, the counters are equal.
    void CheckCounters(Figures& figures, int round) {
        {
            RawArea area(card_.Name());
            if (!area.Mapped()) return;
            figures.gapsClosed += CounterGaps(*area);
        }
        std::string error;
        std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card_.Name(), error);
        ASSERT_NE(control, nullptr) << "round " << round << ": " << error;
        control->Status();
        control.reset();
        RawArea area(card_.Name());
        ASSERT_TRUE(area.Mapped());
        EXPECT_EQ(CounterGaps(*area), 0) << "round " << round << ": counters apart though no writer lives";
    }

    std::mt19937_64 random_;
    const TestSharedCard& card_;
    std::vector<std::string> environment_;
};

// The areas that killed makers left under their own names: removed by the
// next maker once their maker is dead.
int MakersLeftovers(const std::string& name) {
    const std::string prefix = SharedArea::SystemName(name).substr(1) + "~";
    int found = 0;
    if (DIR* folder = opendir("/dev/shm")) {
        while (const struct dirent* entry = readdir(folder)) {
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) {
                ++found;
                unlink(("/dev/shm/" + std::string(entry->d_name)).c_str());
            }
        }
        closedir(folder);
    }
    return found;
}

TEST(CardStress, ADozenProcessesKilledAtRandomKeepOneCard) {
    // A worker that ended (killed, or after a "wrong" line) must not take
    // the coordinator with it: its closed input is a failure to report.
    signal(SIGPIPE, SIG_IGN);
    const std::uint64_t seed = Seed();
    const double seconds = Seconds();
    std::printf("card stress: seed %llu (QUARN_STRESS_SEED=%llu repeats this run), %.0f s\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), seconds);
    std::fflush(stdout);
    TestSharedCard card;
    Stress stress(seed, card);
    Figures figures;
    const auto started = Clock::now();
    // A round takes about a second; none starts that would end past the time.
    while (std::chrono::duration<double>(Clock::now() - started).count() < seconds - 1.5 || figures.rounds == 0) {
        stress.Round(figures);
        if (::testing::Test::HasFailure()) {
            std::printf("card stress: failed in round %d (seed %llu)\n", figures.rounds - 1,
                        static_cast<unsigned long long>(seed));
            break;
        }
    }
    figures.makersLeftovers = MakersLeftovers(card.Name());
    const double taken = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf(
        "card stress: %d rounds in %.1f s (%d with a new card, %d with one to be made anew, %d with the card kept), "
        "%d processes started (%d programs and %d panels a round), %d killed at random (%d of them owners, %d while "
        "they opened the card), %d checks that a living program sees the same card, %d measuring, %d starts "
        "checked, %d of them on a dead owner's card, %d counter gaps of killed writers closed by a reading, %d makers' "
        "own areas left\n",
        figures.rounds, taken, figures.roundsNew, figures.roundsRemade, figures.roundsKept, figures.started, kPrograms,
        kPanels, figures.killedAtRandom, figures.ownersKilledAtRandom, figures.killedWhileStarting,
        figures.sameCardChecks, figures.measuringSeen, figures.startsChecked, figures.takeovers, figures.gapsClosed,
        figures.makersLeftovers);
    std::fflush(stdout);
    // Checks that ran, not only rounds.
    EXPECT_GT(figures.sameCardChecks, 0);
    EXPECT_GT(figures.startsChecked, 0);
}

}  // namespace
