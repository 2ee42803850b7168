// The shared card under races, faults and hostile neighbours: processes that
// start together end on one card and exactly one of them measures; a full
// /dev/shm, a writer killed between its sequence counters, a forked child, an
// owner that cannot be looked at or lives in another PID namespace, a name
// taken by someone else, and a process beyond the attach table. Each test
// has shared cards of its own (TestSharedCard).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "card_bench.h"
#include "card_user_process.h"
#include "device_area.h"
#include "device_card.h"
#include "device_control.h"
#include "device_settings.h"
#include "error_codes.h"
#include "process_identity.h"
#include "raw_area.h"
#include "shared_area.h"
#include "test_shared_card.h"

namespace {

// Whether this test may make namespaces and mounts of its own (root, and a
// kernel and sandbox that allow them): the faults that need a full /dev/shm,
// a hidden /proc or another PID namespace.
bool MayUnshare() {
    static const bool may = geteuid() == 0 && std::system("unshare -m --propagation private true 2>/dev/null") == 0 &&
                            std::system("unshare --pid --fork --mount-proc true 2>/dev/null") == 0;
    return may;
}

// card_user in a mount namespace of its own in which the shell command
// prepare has run first.
std::vector<std::string> InMountNamespace(const std::string& prepare) {
    return {"unshare", "-m", "--propagation", "private", "sh", "-c", prepare + " && exec \"$0\" \"$@\""};
}

// A process that lives until it is killed.
pid_t Sleeper() {
    pid_t pid = -1;
    char sleep[] = "sleep", seconds[] = "1000";
    char* argv[] = {sleep, seconds, nullptr};
    char* envp[] = {nullptr};
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, envp) != 0) return -1;
    return pid;
}

void KillAndCollect(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// ---- One card, whatever the timing ----

TEST(SharedCardRaces, ProcessesThatStartTogetherEndOnOneCard) {
    constexpr int kProcesses = 6;
    constexpr int kRounds = 30;
    int split = 0;
    for (int round = 0; round < kRounds; ++round) {
        TestSharedCard card;
        if (round % 3 == 2) {
            // An area that must be made anew (corrupt, nobody uses it): the
            // processes remake it together.
            ASSERT_EQ(RunCardUser(card.SettingsLine(), {"first"}), std::vector<std::string>({"0"}));
            RawArea area(card.Name());
            ASSERT_TRUE(area.Mapped());
            area->magic.store(0x12345678);
        }
        std::vector<std::unique_ptr<CardUser>> users;
        for (int process = 0; process < kProcesses; ++process) {
            users.push_back(std::make_unique<CardUser>(
                card.SettingsLine(),
                std::vector<std::string>{"wait", "pin-write", std::to_string(process), "1", "wait", "pins"}));
        }
        for (auto& user : users) user->Send("go");
        for (auto& user : users) ASSERT_EQ(user->Line(), "0") << "round " << round;
        for (auto& user : users) user->Send("go");
        bool together = true;
        for (auto& user : users) {
            const std::string pins = user->Line();
            together = together && pins == "0 " + std::to_string((1u << kProcesses) - 1);
            EXPECT_EQ(user->Wait(), 0);
        }
        if (!together) ++split;
    }
    EXPECT_EQ(split, 0) << "rounds in which a process did not see the pins of the others, of " << kRounds;
}

TEST(SharedCardRaces, ExactlyOneOfTheProcessesThatStartTogetherMeasures) {
    constexpr int kProcesses = 4;
    constexpr int kRounds = 20;
    int wrong = 0;
    for (int round = 0; round < kRounds; ++round) {
        TestSharedCard card;
        std::vector<std::unique_ptr<CardUser>> users;
        for (int process = 0; process < kProcesses; ++process) {
            users.push_back(
                std::make_unique<CardUser>(card.SettingsLine(), std::vector<std::string>{"wait", "measure", "hold"}));
        }
        for (auto& user : users) user->Send("go");
        int owners = 0;
        for (auto& user : users) {
            const std::string result = user->Line();
            owners += result == "0" ? 1 : 0;
            EXPECT_TRUE(result == "0" || result == "20") << result;
        }
        if (owners != 1) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "rounds in which not exactly one process measured, of " << kRounds;
}

// ---- Faults give errors ----

TEST(SharedCardFaults, AFullDevShmGivesAnErrorEveryTimeNotSigbus) {
    if (!MayUnshare()) GTEST_SKIP() << "needs root and mount namespaces (unshare)";
    TestSharedCard card;
    // A /dev/shm of 64 KiB, filled: twice, as at every later start.
    const std::vector<std::string> lines = RunCardUser(
        card.SettingsLine(), {"first", "describe", "-2"},
        InMountNamespace("mount -t tmpfs -o size=64k tmpfs /dev/shm && { head -c 1M /dev/zero >/dev/shm/filler; "
                         "\"$0\" \"$@\"; }"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "-2");
    EXPECT_NE(lines[1].find("kein Platz"), std::string::npos) << lines[1];
    EXPECT_LE(lines[1].size(), 178u);
    EXPECT_EQ(lines[2], "-2");
    EXPECT_EQ(lines[3], lines[1]);
}

// Kills a process that writes the card's signals again and again until it
// dies between its two counters; false when that never happened.
// Kills a child that writes in a loop at a random moment of its writing,
// once it has finished a first write (its counter of ended writes moved): a
// child under an emulator (qemu-i386) first translates the code it runs, and
// a kill before then finds nothing.
void KillOnceItWrites(pid_t writer, const std::atomic<std::uint32_t>& writesEnded, std::mt19937& random) {
    const std::uint32_t before = writesEnded.load();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (writesEnded.load() == before && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1000)(random)));
    KillAndCollect(writer);
}

bool KillAWriterBetweenItsCounters(DeviceArea& area, std::mt19937& random) {
    CardRecord& record = area.cards[0];
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const pid_t writer = fork();
        if (writer == 0) {
            DeviceCard device(record);
            AnalogSignal signal;
            signal.kind = AnalogSignalKind::Constant;
            for (std::uint64_t step = 0;; ++step) {
                signal.offsetVolts = static_cast<double>(step % 7);
                device.SetSignal(static_cast<int>(step % kAreaAnalogInputs), signal);
            }
        }
        KillOnceItWrites(writer, record.signalWritesEnded, random);
        if (record.signalWritesBegun.load() != record.signalWritesEnded.load()) return true;
    }
    return false;
}

TEST(SharedCardFaults, AWriterKilledBetweenItsCountersCostsNothingAfterAReadingOrAReset) {
    TestSharedCard card;
    std::string error;
    std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
    ASSERT_NE(control, nullptr) << error;
    RawArea area(card.Name());
    ASSERT_TRUE(area.Mapped());
    CardRecord& record = area->cards[0];
    std::mt19937 random(17);

    // A reading finds the gap, sees that its writer is dead and mends it:
    // later readings no longer take their whole retry budget.
    ASSERT_TRUE(KillAWriterBetweenItsCounters(*area, random));
    DeviceCard device(record);
    device.Signal(1);
    EXPECT_EQ(record.signalWritesBegun.load(), record.signalWritesEnded.load()) << "after a reading";
    EXPECT_EQ(record.signalWriter.load(), 0u) << "the dead writer's claim";

    // The panel's reset mends it too.
    ASSERT_TRUE(KillAWriterBetweenItsCounters(*area, random));
    ASSERT_TRUE(control->Reset(0, error)) << error;
    EXPECT_EQ(record.signalWritesBegun.load(), record.signalWritesEnded.load()) << "after a reset";
    // And so does a plug.
    ASSERT_TRUE(KillAWriterBetweenItsCounters(*area, random));
    ASSERT_TRUE(control->Unplug(0, error)) << error;
    ASSERT_TRUE(control->Plug(0, error)) << error;
    EXPECT_EQ(record.signalWritesBegun.load(), record.signalWritesEnded.load()) << "after unplug and plug";
}

TEST(SharedCardFaults, AnOwnerKilledWhilePublishingItsMeasurementCostsNothingToTheNext) {
    TestSharedCard card;
    std::string error;
    std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
    ASSERT_NE(control, nullptr) << error;
    RawArea area(card.Name());
    ASSERT_TRUE(area.Mapped());
    CardRecord& record = area->cards[0];
    std::mt19937 random(71);
    bool gap = false;
    for (int attempt = 0; attempt < 2000 && !gap; ++attempt) {
        const pid_t owner = fork();
        if (owner == 0) {
            DeviceCard device(record);
            ProcessIdentity busy = 0;
            MeasurementPicture picture;
            picture.program = "killed";
            // Taken again and again: each take writes the picture anew.
            for (;;) device.TakeOwnership(OwnProcessIdentity(), picture, busy);
        }
        KillOnceItWrites(owner, record.measureWritesEnded, random);
        gap = record.measureWritesBegun.load() != record.measureWritesEnded.load();
    }
    ASSERT_TRUE(gap);
    // The panel's picture mends it, its writer being dead.
    EXPECT_FALSE(control->Status().cards.at(0).measurement.running);
    EXPECT_EQ(record.measureWritesBegun.load(), record.measureWritesEnded.load());
}

// ---- Identity that survives fork and namespaces ----

TEST(SharedCardIdentity, AForkedChildThatCallsExitLeavesItsParentsMeasurement) {
    TestSharedCard card;
    CardUser owner(card.SettingsLine(), {"measure", "fork-exit", "hold"});
    ASSERT_EQ(owner.Line(), "0");
    ASSERT_EQ(owner.Line(), "forked 0");
    ASSERT_EQ(owner.Line(), "holding");
    EXPECT_EQ(RunCardUser(card.SettingsLine(), {"measure"}), std::vector<std::string>({"20"}))
        << "another process took the card from the running measurement";
    std::string error;
    std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
    ASSERT_NE(control, nullptr) << error;
    EXPECT_EQ(control->Status().cards.at(0).measurement.processId, static_cast<std::uint32_t>(owner.Pid()));
}

TEST(SharedCardIdentity, AForkedChildNeverActsWithItsParentsIdentity) {
    TestSharedCard card;
    CardUser owner(card.SettingsLine(), {"measure", "fork-stop", "hold"});
    ASSERT_EQ(owner.Line(), "0");
    EXPECT_EQ(owner.Line(), "child 20") << "the child stopped its parent's measurement";
    ASSERT_EQ(owner.Line(), "forked 0");
    ASSERT_EQ(owner.Line(), "holding");
    EXPECT_EQ(RunCardUser(card.SettingsLine(), {"measure"}), std::vector<std::string>({"20"}));
}

// An identity packed without a start time (its process's could not be read)
// names the process by its ID alone; one with a start time names only the
// process that started then.
TEST(SharedCardIdentity, AnIdentityWithoutAStartTimeIsJudgedByTheProcessIdAlone) {
    const pid_t sleeper = Sleeper();
    ASSERT_GT(sleeper, 0);
    const auto processId = static_cast<std::uint32_t>(sleeper);
    EXPECT_TRUE(ProcessIsAlive(PackProcessIdentity(processId, 0)));
    EXPECT_FALSE(ProcessIsAlive(PackProcessIdentity(processId, 2))) << "another start time, another process";
    KillAndCollect(sleeper);
}

TEST(SharedCardIdentity, AnOwnerWhoseLivenessCannotBeEstablishedCountsAsAlive) {
    if (!MayUnshare()) GTEST_SKIP() << "needs root and mount namespaces (unshare)";
    TestSharedCard card;
    CardUser owner(card.SettingsLine(), {"measure", "hold"});
    ASSERT_EQ(owner.Line(), "0");
    ASSERT_EQ(owner.Line(), "holding");
    // A process whose /proc shows only itself: it cannot tell whether the
    // owner lives. (Its own entry stays, for the sanitizers' runtime.)
    const std::vector<std::string> lines =
        RunCardUser(card.SettingsLine(), {"measure", "describe", "20"},
                    InMountNamespace(
                        "p=$(mktemp -d) && mount -t proc proc \"$p\" && mount -t tmpfs none /proc && mkdir /proc/$$ && "
                        "mount --bind \"$p/$$\" /proc/$$ && ln -s $$ /proc/self && umount -l \"$p\" && rmdir \"$p\""));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "20") << "the card was taken from a running measurement";
    EXPECT_NE(lines[1].find("Prozess " + std::to_string(owner.Pid())), std::string::npos) << lines[1];
}

TEST(SharedCardIdentity, SharingWithAProcessOfAnotherPidNamespaceIsRefused) {
    if (!MayUnshare()) GTEST_SKIP() << "needs root and PID namespaces (unshare)";
    const std::vector<std::string> container = {"unshare", "--pid", "--fork", "--mount-proc"};
    {
        // The owner outside, another process in a container.
        TestSharedCard card;
        CardUser owner(card.SettingsLine(), {"measure", "hold"});
        ASSERT_EQ(owner.Line(), "0");
        ASSERT_EQ(owner.Line(), "holding");
        const std::vector<std::string> lines =
            RunCardUser(card.SettingsLine(), {"measure", "describe", "-2"}, container);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "-2") << "the card was taken from a running measurement";
        EXPECT_NE(lines[1].find("PID-Namensraum"), std::string::npos) << lines[1];
        EXPECT_LE(lines[1].size(), 178u);
    }
    {
        // The owner in a container, another process outside.
        TestSharedCard card;
        CardUser owner(card.SettingsLine(), {"measure", "hold"}, container);
        ASSERT_EQ(owner.Line(), "0");
        ASSERT_EQ(owner.Line(), "holding");
        const std::vector<std::string> lines = RunCardUser(card.SettingsLine(), {"measure", "describe", "-2"});
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "-2") << "the card was taken from a running measurement";
        EXPECT_NE(lines[1].find("PID-Namensraum"), std::string::npos) << lines[1];
    }
    {
        // Once nobody of the other namespace uses it, the card is this one's.
        TestSharedCard card;
        EXPECT_EQ(RunCardUser(card.SettingsLine(), {"write", "1", "2.5"}, container), std::vector<std::string>({"0"}));
        EXPECT_EQ(RunCardUser(card.SettingsLine(), {"measure", "stop"}), std::vector<std::string>({"0", "0"}));
        std::string error;
        std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
        ASSERT_NE(control, nullptr) << error;
        EXPECT_EQ(control->Status().cards.at(0).outputVolts[1], 2.5) << "the same card, kept";
    }
}

// The refusal's words, in the library's description and the panel's error:
// the card by its name, its area by its path. The area says its users are
// of another PID namespace while one of them holds it.
TEST(SharedCardIdentity, TheRefusalOfAnotherPidNamespaceNamesTheCardAndItsArea) {
    TestSharedCard card;
    CardUser user(card.SettingsLine(), {"first", "hold"});
    ASSERT_EQ(user.Line(), "0");
    ASSERT_EQ(user.Line(), "holding");
    RawArea area(card.Name());
    ASSERT_TRUE(area.Mapped());
    ASSERT_NE(area->pidNamespace.load(), 0u) << "a namespace this process cannot tell";
    area->pidNamespace.store(area->pidNamespace.load() + 1);  // a namespace of nobody here

    EXPECT_EQ(
        RunCardUser(card.SettingsLine(), {"measure", "describe", "-2"}),
        std::vector<std::string>({"-2", DescribeErrorCode(kSettingsUnreadable) + " gemeinsame Karte " + card.Name() +
                                            ": Prozesse eines anderen PID-Namensraums (Container) benutzen "
                                            "sie: dort beenden"}));
    std::string error;
    EXPECT_EQ(DeviceControl::Attach(card.Name(), error), nullptr);
    EXPECT_EQ(error, "the shared card " + card.Name() + " (" + AreaPath(card.Name()) +
                         ") is used by processes of another PID namespace (a container), whose liveness cannot be "
                         "seen from here: end them there, or use another card (device shared <name>)");
}

// ---- Neighbours ----

// An entry that another user put under the card's name, and what a process
// that wants the card is told.
class TakenName : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's entries";
    }
    void TearDown() override {
        for (const std::string& path : made_) {
            if (unlink(path.c_str()) != 0) rmdir(path.c_str());
        }
    }
    std::string Made(const std::string& path) {
        made_.push_back(path);
        return path;
    }
    void ExpectRefusedNaming(const std::string& settings, const std::string& what, const std::string& owner,
                             const std::vector<std::string>& wrapper = {}) {
        const std::vector<std::string> lines = RunCardUser(settings, {"first", "describe", "-2"}, wrapper);
        ASSERT_EQ(lines.size(), 2u) << what;
        EXPECT_EQ(lines[0], "-2") << what;
        EXPECT_NE(lines[1].find("Benutzer " + owner), std::string::npos) << what << ": " << lines[1];
        EXPECT_NE(lines[1].find("Administrator"), std::string::npos) << what << ": " << lines[1];
        EXPECT_LE(lines[1].size(), 178u) << what;
    }

    std::vector<std::string> made_;
};

constexpr uid_t kSquatter = 4321;

TEST_F(TakenName, AFileOfAnotherUserIsNamedWithWhatAnAdministratorMustDo) {
    for (const mode_t mode : {0600, 0644}) {
        TestSharedCard card;
        const std::string path = Made(AreaPath(card.Name()));
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchown(fd, kSquatter, kSquatter), 0);
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
        ExpectRefusedNaming(card.SettingsLine(), "mode " + std::to_string(mode), std::to_string(kSquatter));
    }
}

TEST_F(TakenName, ASymlinkOrAFolderOfAnotherUserIsNamedWithWhatAnAdministratorMustDo) {
    {
        TestSharedCard card;
        const std::string path = Made(AreaPath(card.Name()));
        ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
        ASSERT_EQ(lchown(path.c_str(), kSquatter, kSquatter), 0);
        ExpectRefusedNaming(card.SettingsLine(), "a symlink", std::to_string(kSquatter));
    }
    {
        TestSharedCard card;
        const std::string path = Made(AreaPath(card.Name()));
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        ASSERT_EQ(chown(path.c_str(), kSquatter, kSquatter), 0);
        ExpectRefusedNaming(card.SettingsLine(), "a folder", std::to_string(kSquatter));
    }
}

TEST_F(TakenName, AUserWhoCannotOpenAnotherUsersFileIsToldWhoseItIs) {
    // The victim is a user of its own (not root, who may open anything).
    constexpr uid_t kVictim = 4000;
    TestSharedCard card;
    const std::string path = Made("/dev/shm/quarnsim-" + std::to_string(kVictim) + "-" + card.Name());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, kSquatter, kSquatter), 0);
    close(fd);
    ExpectRefusedNaming(card.SettingsLine(), "another user's 0600 file", std::to_string(kSquatter),
                        {"setpriv", "--reuid=4000", "--regid=4000", "--clear-groups"});
}

// ---- The attach table ----

TEST(SharedCardAttachTable, AProcessBeyondItsSlotsStillCountsAsUsingTheCard) {
    TestSharedCard card;
    ASSERT_EQ(RunCardUser(card.SettingsLine(), {"first"}), std::vector<std::string>({"0"}));
    RawArea area(card.Name());
    ASSERT_TRUE(area.Mapped());
    // Every slot taken by a live process.
    const pid_t sleeper = Sleeper();
    ASSERT_GT(sleeper, 0);
    const ProcessIdentity sleeping = IdentityOf(sleeper);
    for (auto& slot : area->attached) slot.store(sleeping);
    CardUser user(card.SettingsLine(), {"write", "2", "1.25", "hold"});
    ASSERT_EQ(user.Line(), "0");
    ASSERT_EQ(user.Line(), "holding");
    KillAndCollect(sleeper);
    // The card now seems of another layout: it is in use all the same.
    area->layoutVersion.store(kDeviceAreaLayoutVersion + 7);
    const std::vector<std::string> lines = RunCardUser(card.SettingsLine(), {"first", "describe", "-2"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "-2") << "made anew under a process that uses it";
    EXPECT_NE(lines[1].find("Prozess " + std::to_string(user.Pid())), std::string::npos) << lines[1];
}

// ---- The session on a card that was unplugged and plugged in ----

TEST(CardModel, ForgettingTheSessionReleasesTheOwnershipItHolds) {
    CardOnTheBench bench("");
    bench.Start({0}, 1000.0, 0, false);
    DeviceCard& device = bench.Get().Device();
    ASSERT_EQ(device.Owner(), OwnProcessIdentity());
    // Unplugged and plugged in between a call's presence check and its
    // taking the card: the process owns the card again.
    device.Unplug();
    device.Plug(DefaultSettings());
    ProcessIdentity busy = 0;
    ASSERT_TRUE(device.TakeOwnership(OwnProcessIdentity(), MeasurementPicture(), busy));
    // Its next call finds the card plugged in anew and forgets the session.
    EXPECT_EQ(bench.Get().CheckPresent(), kSuccess);
    std::uint32_t ready = 0;
    EXPECT_EQ(bench.Get().AnalogValuesReady(ready), kMeasurementNotStarted);
    EXPECT_EQ(device.Owner(), 0u) << "the process owns a card it does not measure on";
}

}  // namespace
