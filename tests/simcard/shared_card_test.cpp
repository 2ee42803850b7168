// The shared card across processes: what one process does to the card's
// lasting state another sees; a measurement belongs to one process until it
// stops it, ends or dies; the panel's control; and areas that are not usable.
// Each test has a shared card of its own (TestSharedCard), so that parallel
// runs never meet.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "card_bench.h"
#include "card_user_process.h"
#include "device_area.h"
#include "device_control.h"
#include "process_identity.h"
#include "program_runner.h"
#include "raw_area.h"
#include "setting_table.h"
#include "shared_area.h"
#include "test_shared_card.h"

namespace {

// Builds the busy message in full, since the tests compare it whole: for process 4711 it reads
// "... belegt: Prozess 4711 (card_user) misst mit ihr. ...". The program name is fixed because
// each owner in these tests is a card_user child.
std::string BusyText(pid_t owner) {
    return "Die Karte ist belegt: Prozess " + std::to_string(owner) +
           " (card_user) misst mit ihr. Dort StopMeasure aufrufen oder das Programm beenden.";
}

// The files this process has open.
std::size_t OpenFileCount() {
    std::size_t count = 0;
    // The folder stream holds a descriptor of its own and is counted too. That one extra is in
    // each result, so only the difference between two counts means anything.
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) throw std::runtime_error("/proc/self/fd cannot be read");
    while (const dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
    // Left open, the stream would add one to the next count, and a before-and-after comparison
    // would report a leak that this function made.
    closedir(folder);
    return count;
}

// Attaches to a new card as the panel does before each test, so the area exists and has a user
// before the first child process starts. Tests then act through children and check through
// control_, or the other way round.
class SharedCard : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        control_ = DeviceControl::Attach(card_.Name(), error);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use control_
        // without a null check.
        ASSERT_NE(control_, nullptr) << error;
    }
    // One settings line. Tests append further settings to it after a semicolon, for example
    // Settings() + ";buffer 10".
    std::string Settings() const { return card_.SettingsLine(); }

    TestSharedCard card_;
    // Declared after card_ and therefore destroyed before it: the panel lets go of the area while
    // the card's own object still exists.
    std::unique_ptr<DeviceControl> control_;
};

// A text in the area keeps its last byte for the closing NUL: a text that
// fills the rest is kept whole, a longer one is cut there.
TEST(AreaText, KeepsWhatFitsBeforeTheClosingNulAndCutsTheRest) {
    // A room of 16 bytes carries 15 characters. "fifteen bytes.." has exactly 15 and comes back
    // whole; "sixteen bytes..." has 16 and loses its last dot.
    AtomicText<16> text{};
    const struct {
        std::string stored, loaded;
    } cases[] = {
        {"", ""},
        {"trambo", "trambo"},
        {"fifteen bytes..", "fifteen bytes.."},
        {"sixteen bytes...", "sixteen bytes.."},
        {"much longer than sixteen bytes", "much longer tha"},
    };
    for (const auto& row : cases) {
        StoreText(text, row.stored);
        EXPECT_EQ(LoadText(text), row.loaded) << row.stored;
    }
    // A text without its NUL (a corrupt area) is cut at the room's last byte.
    for (auto& word : text.words) word.store(0x7878787878787878u);
    // 0x78 is the letter x, so no word holds a NUL. The load has to stop by the size of the room,
    // after 15 characters, and not by searching for an end.
    EXPECT_EQ(LoadText(text), std::string(15, 'x'));
}

// The panel asks for an input's signal by number: the inputs there are, and
// an invalid-channel error for the numbers just outside them.
TEST_F(SharedCard, ThePanelGivesTheSignalOfEveryInputAndRefusesTheNumbersOutside) {
    AnalogSignal signal;
    std::string error;
    EXPECT_TRUE(control_->InputSignal(0, 0, signal, error)) << error;
    EXPECT_TRUE(control_->InputSignal(0, kAnalogInputCount - 1, signal, error)) << error;
    for (const int input : {-1, kAnalogInputCount}) {
        // Emptied for each number, so that the message of the round before cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(control_->InputSignal(0, input, signal, error)) << input;
        // rfind with position 0 can match only at the start, so this tests for a prefix: the error
        // number must come first, whatever words follow it.
        EXPECT_EQ(error.rfind("error 2: ", 0), 0u) << input << ": " << error;
    }
}

// Writer and reader are separate children, so the voltage can pass between them only through the
// shared card. Input 15 gives output 0 in the power-on state (its signal text is "output 0"),
// hence 2.5 V written to output 0 reads as "0 2.500" there.
TEST_F(SharedCard, AnOutputWrittenByOneProcessIsReadOnTheLoopbackInputByAnother) {
    EXPECT_EQ(RunCardUser(Settings(), {"write", "0", "2.5"}), std::vector<std::string>({"0"}));
    EXPECT_EQ(RunCardUser(Settings(), {"read", "15"}), std::vector<std::string>({"0 2.500"}));
    EXPECT_DOUBLE_EQ(control_->Status().cards.at(0).outputVolts[0], 2.5);
}

TEST_F(SharedCard, PinsAndInputModesKeepTheirStateAcrossRuns) {
    // Pin 4 is raised and lowered again while pin 3 stays high, so the next run must see the last
    // write of each pin and not merely that a write took place.
    EXPECT_EQ(RunCardUser(Settings(), {"pin-write", "3", "1", "pin-write", "4", "1", "pin-write", "4", "0"}),
              std::vector<std::string>({"0", "0", "0"}));
    // Pin 15 is fixed from the start, as the status below confirms, so writing it gives error 16
    // where pins 3 and 4 gave 0.
    EXPECT_EQ(RunCardUser(Settings(), {"pin-read", "3", "pin-read", "4", "pin-write", "15", "1"}),
              std::vector<std::string>({"0 1", "0 0", "16"}));
    const CardStatus status = control_->Status().cards.at(0);
    EXPECT_TRUE(status.pinHigh[3]);
    EXPECT_FALSE(status.pinHigh[4]);
    EXPECT_TRUE(status.pinFixed[15]);
}

// The owner stays in "hold" while one other process tries everything in turn. Starting and
// stopping a measurement need the ownership and give 20; single readings, outputs and pins do not
// need it and give 0.
TEST_F(SharedCard, ASecondMeasurementIsBusyWithTheOwnerNamedAndSingleValuesStayAllowed) {
    CardUser owner(Settings(), {"measure", "hold"});
    ASSERT_EQ(owner.Line(), "0");
    ASSERT_EQ(owner.Line(), "holding");
    const std::vector<std::string> second = RunCardUser(
        Settings(), {"measure", "describe", "20", "read", "0", "write", "1", "1.5", "pin-write", "2", "1", "stop"});
    // One line for each of the six commands, in their order. The fixed indexes below rely on this
    // count, so a command added above shifts them.
    ASSERT_EQ(second.size(), 6u);
    EXPECT_EQ(second[0], "20");
    EXPECT_EQ(second[1], BusyText(owner.Pid()));
    // The library hands out at most 178 characters of a description; a longer message would lose
    // its end, which is the advice on what to do.
    EXPECT_LE(second[1].size(), 178u);
    // Only the return code is compared, because input 0 carries a sine and its voltage depends on
    // the moment of the reading.
    EXPECT_EQ(second[2].substr(0, 2), "0 ") << "a single reading";
    EXPECT_EQ(second[3], "0") << "an output";
    EXPECT_EQ(second[4], "0") << "a pin";
    EXPECT_EQ(second[5], "20") << "another's measurement cannot be stopped";

    // The refused process must have left no trace in the published picture: it still shows the
    // first owner with its process ID, rate and channel list.
    const MeasurementStatus measurement = control_->Status().cards.at(0).measurement;
    EXPECT_TRUE(measurement.running);
    EXPECT_EQ(measurement.processId, static_cast<std::uint32_t>(owner.Pid()));
    EXPECT_EQ(measurement.program, "card_user");
    EXPECT_EQ(measurement.analogRate, 1000.0);
    EXPECT_EQ(measurement.analogChannels, std::vector<int>({0}));
    EXPECT_EQ(owner.Wait(), 0);
}

// Ownership is probed from outside each time: a fresh process that gets 0 for "measure" has taken
// the card, one that gets 20 has met a live owner.
TEST_F(SharedCard, OwnershipEndsAtStopMeasureAtTheEndOfTheProcessAndWhenItIsKilled) {
    {
        CardUser owner(Settings(), {"measure", "stop", "hold"});
        ASSERT_EQ(owner.Line(), "0");
        ASSERT_EQ(owner.Line(), "0");
        // The owner is still alive at this point, so the takeover below can only be due to its
        // StopMeasure and not to the end of the process.
        ASSERT_EQ(owner.Line(), "holding");
        EXPECT_EQ(RunCardUser(Settings(), {"measure", "stop"}), std::vector<std::string>({"0", "0"}))
            << "after StopMeasure";
        EXPECT_EQ(owner.Wait(), 0);
    }
    // This child ends without stopping its measurement. The run after it must get the card all the
    // same, without anybody tidying up in between.
    EXPECT_EQ(RunCardUser(Settings(), {"measure"}), std::vector<std::string>({"0"})) << "a measurement left running";
    EXPECT_EQ(RunCardUser(Settings(), {"measure", "stop"}), std::vector<std::string>({"0", "0"}))
        << "after its owner's end";
    EXPECT_FALSE(control_->Status().cards.at(0).measurement.running);

    // Killed in the middle of its counts and reads.
    CardUser owner(Settings(), {"measure", "stream"});
    ASSERT_EQ(owner.Line(), "0");
    ASSERT_EQ(owner.Line(), "streaming");
    // Shows that the streaming owner really holds the card. Without this check the takeover after
    // the kill would prove nothing.
    EXPECT_EQ(RunCardUser(Settings(), {"measure"}), std::vector<std::string>({"20"}));
    owner.Kill();
    // Waiting for values goes beyond taking the card: the new owner must also be able to measure
    // on what the killed one left in the middle of its work.
    EXPECT_EQ(RunCardUser(Settings(), {"measure", "await-values", "stop"}).at(0), "0")
        << "the next process takes the card";

    // Killed, and not yet collected by its parent: its entry stays in the
    // process table (a zombie), but it measures no more.
    CardUser uncollected(Settings(), {"measure", "hold"});
    ASSERT_EQ(uncollected.Line(), "0");
    ASSERT_EQ(uncollected.Line(), "holding");
    // A bare signal instead of the helper's Kill(), because the ended child must stay uncollected
    // for the steps that follow.
    ASSERT_EQ(kill(uncollected.Pid(), SIGKILL), 0);
    siginfo_t ended{};
    // WEXITED waits until the child has really ended, and WNOWAIT leaves its entry in the process
    // table. An ordinary wait would remove the zombie and turn this into the plain killed case
    // above.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(uncollected.Pid()), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(RunCardUser(Settings(), {"measure", "stop"}), std::vector<std::string>({"0", "0"}))
        << "the card stays with a process that has ended";
    // Comes last on purpose: the zombie has to exist for as long as the other process tries to
    // take the card.
    uncollected.Kill();
}

// The owner streams in its own process and at its own pace, so the panel's view is polled until a
// first delivery shows up.
TEST_F(SharedCard, TheOwnerPublishesWhatItDelivers) {
    CardUser owner(Settings(), {"measure", "stream"});
    ASSERT_EQ(owner.Line(), "0");
    ASSERT_EQ(owner.Line(), "streaming");
    MeasurementStatus measurement;
    // Bounds the polling. If nothing is ever delivered the loop ends after ten seconds and the
    // check on valuesDelivered fails, where an endless loop would hang the run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        measurement = control_->Status().cards.at(0).measurement;
    } while (measurement.valuesDelivered == 0 && std::chrono::steady_clock::now() < giveUp);
    EXPECT_GT(measurement.valuesDelivered, 0u);
    // Input 0 carries a sine of 2.5 V in the power-on state, so a value other than 0 shows that
    // the latest voltage is published together with the count.
    EXPECT_NE(measurement.latestVolts[0], 0.0) << "input 0's sine";
    EXPECT_EQ(measurement.overruns, 0u);
}

// A program's first measurement on a card needs no clearing of the lists:
// it measures what it added, and nothing else.
TEST_F(SharedCard, AFirstMeasurementWithoutClearingTheListsMeasuresWhatWasAdded) {
    CardUser owner(Settings(), {"first-measure", "hold"});
    ASSERT_EQ(owner.Line(), "0");
    ASSERT_EQ(owner.Line(), "holding");
    const MeasurementStatus measurement = control_->Status().cards.at(0).measurement;
    // Input 0 alone was added. Anything more in these three lists would be an entry that the
    // program never asked for.
    EXPECT_EQ(measurement.analogChannels, std::vector<int>({0}));
    EXPECT_EQ(measurement.counterChannels, std::vector<int>());
    EXPECT_EQ(measurement.ttlLines, std::vector<int>());
}

// An owner that falls behind by more than its buffer overruns once, however
// often it asks again: the panel counts that one, until the next start.
TEST_F(SharedCard, AnOverrunIsPublishedOncePerMeasurement) {
    // The small buffer makes the owner fall behind soon. Its "wait" holds it after the second
    // answer, so the panel reads the counter while the overrun measurement is still the current
    // one.
    CardUser owner(Settings() + ";buffer 10", {"measure", "await-overrun", "count", "wait", "stop", "measure", "hold"});
    ASSERT_EQ(owner.Line(), "0");
    EXPECT_EQ(owner.Line().substr(0, 2), "8 ");
    EXPECT_EQ(owner.Line().substr(0, 2), "8 ") << "asked again";
    // The owner was told 8 twice, by "await-overrun" and by "count", but the buffer overran once,
    // so 1 is published and not 2.
    EXPECT_EQ(control_->Status().cards.at(0).measurement.overruns, 1u);
    // Releases the "wait"; the owner then stops and measures again, which gives the two zeros that
    // follow.
    owner.Send("go on");
    EXPECT_EQ(owner.Line(), "0");
    EXPECT_EQ(owner.Line(), "0");
    ASSERT_EQ(owner.Line(), "holding");
    // Read while the second measurement is held, so the zero belongs to a running measurement and
    // not to an idle card.
    EXPECT_EQ(control_->Status().cards.at(0).measurement.overruns, 0u) << "a new measurement";
}

TEST_F(SharedCard, AManualTriggerWaitsForThePanel) {
    // The process arms the measurement, reports how many values it has, and then waits for values.
    // The trigger must be fired between the last two steps, which is why its lines are read one at
    // a time.
    CardUser waiting(Settings() + ";trigger manual", {"armed-measure", "count", "await-values"});
    ASSERT_EQ(waiting.Line(), "0");
    // Return code 0 with a count of 0: waiting for the trigger is a normal state and not an error.
    ASSERT_EQ(waiting.Line(), "0 0") << "no values before the trigger event";
    EXPECT_TRUE(control_->Status().cards.at(0).measurement.waitingForTrigger);
    std::string error;
    ASSERT_TRUE(control_->FireTrigger(0, error)) << error;
    // This line comes only once the child has values, so reading it also waits for the event to
    // reach the other process.
    const std::string counted = waiting.Line();
    EXPECT_EQ(counted.substr(0, 2), "0 ");
    EXPECT_NE(counted, "0 0") << "values after the event";
    EXPECT_EQ(waiting.Wait(), 0);
    // Firing releases the measurement but does not use up the setting: the card stays on a manual
    // trigger.
    EXPECT_EQ(control_->Status().cards.at(0).trigger.mode, TriggerMode::Manual);
}

TEST_F(SharedCard, AnUnpluggedCardIsRemovedUntilPluggedInAgainInItsPowerOnState) {
    // Leaves -3 V on output 0 and pin 1 high, so that the power-on state found at the end differs
    // visibly from what was there before the unplugging.
    EXPECT_EQ(RunCardUser(Settings(), {"write", "0", "-3", "pin-write", "1", "1"}),
              std::vector<std::string>({"0", "0"}));
    // "hold" stops this process until its input is closed. Its later commands therefore run only
    // after the card has been out and in again, and it makes no call in between that could have
    // told it.
    CardUser owner(Settings(), {"measure", "hold", "count", "read", "15", "measure"});
    ASSERT_EQ(owner.Line(), "0");
    ASSERT_EQ(owner.Line(), "holding");
    std::string error;
    ASSERT_TRUE(control_->Unplug(0, error)) << error;
    EXPECT_FALSE(control_->Status().cards.at(0).plugged);
    EXPECT_FALSE(control_->Status().cards.at(0).measurement.running) << "the measurement ended with the card";
    // With card 0 out, the search for the first device gives 1, the ID of the second card, while a
    // direct reading on card 0 is refused with 21.
    EXPECT_EQ(RunCardUser(Settings(), {"first", "read", "0", "describe", "21"}),
              std::vector<std::string>({"1", "21 -99.000", "Die Karte ist nicht eingesteckt."}))
        << "GetFirstDevice finds the second card";
    EXPECT_EQ(RunCardUser(Settings(), {"serial", "name"}), std::vector<std::string>({"none", "none"}))
        << "no serial number and no name of a removed card";
    // Takes the second card out as well; with none left, "first" gives -1.
    ASSERT_TRUE(control_->Unplug(kAllCards, error)) << error;
    EXPECT_EQ(RunCardUser(Settings(), {"first"}), std::vector<std::string>({"-1"}));

    ASSERT_TRUE(control_->Plug(kAllCards, error)) << error;
    // Must come after the plugging in: it lets the owner go on, and its next calls are meant to
    // meet a card that is present again.
    owner.CloseInput();
    // The owner still believes that it measures. Its first call after the replug has to give 4 and
    // no values instead of data from the new card.
    EXPECT_EQ(owner.Line(), "4 0") << "the session's measurement is gone with the card";
    EXPECT_EQ(owner.Line(), "0 0.000") << "the card answers again, output 0 at 0 V";
    EXPECT_EQ(owner.Line(), "0") << "the card is free";
    EXPECT_EQ(owner.Wait(), 0);
    // Neither the -3 V nor the high pin survived: input 15, which follows output 0, reads 0.000
    // and pin 1 reads 0. The serial number and the name are back.
    EXPECT_EQ(RunCardUser(Settings(), {"first", "read", "15", "pin-read", "1", "serial", "name"}),
              std::vector<std::string>({"0", "0 0.000", "0 0", "QV2-104233", "QV2 Multi-IO 16/4 (simuliert)"}))
        << "the power-on state";
}

// Covers a good setting first, then refused ones. The exact error texts are compared because they
// are what the panel's user reads.
TEST_F(SharedCard, SetChangesASignalAtOnceAndBadInputChangesNothing) {
    std::string error;
    ASSERT_TRUE(control_->Set("analog 2 constant 4.25", kAllCards, error)) << error;
    EXPECT_EQ(RunCardUser(Settings(), {"read", "2"}), std::vector<std::string>({"0 4.250"}));
    EXPECT_EQ(SignalText(control_->Status().cards.at(1).inputs[2]), "constant 4.25 V");

    // Taken after the good setting and before the bad ones, so the comparison at the end sees only
    // what the refused lines might have changed.
    const DeviceStatus before = control_->Status();
    const struct {
        const char* line;
        const char* error;
    } kBadLines[] = {
        {"analog 16 constant 1", "setting not understood: keine ganze Zahl von 0 bis 15: \"16\""},
        {"analog 2 sequence 1 2", "a sequence needs a card of its own: \"analog 2 sequence 1 2\""},
        {"clock virtual", "not a signal setting: \"clock\" (analog, noise, counter, pin or trigger)"},
        {"noise 2", "setting not understood: keine Zahl im erlaubten Bereich: \"2\""},
        {"", "no setting given"},
        {"analog 1 constant 1;noise 0", "one setting at a time"},
    };
    // The last row joins two settings that are valid on their own. It must be refused as a whole:
    // applied in part, it would show as a constant 1 V on input 1 in the comparison below.
    for (const auto& bad : kBadLines) {
        error.clear();
        EXPECT_FALSE(control_->Set(bad.line, kAllCards, error)) << bad.line;
        EXPECT_EQ(error, bad.error);
    }
    // The setting itself is valid here; only the card is wrong, since the default cards have the
    // IDs 0 and 1.
    EXPECT_FALSE(control_->Set("noise 0", 7, error));
    EXPECT_EQ(error, "no card with ID 7");
    const DeviceStatus after = control_->Status();
    for (std::size_t card = 0; card < after.cards.size(); ++card) {
        for (int input = 0; input < kAnalogInputCount; ++input) {
            EXPECT_EQ(SignalText(after.cards[card].inputs[input]), SignalText(before.cards[card].inputs[input]));
        }
        EXPECT_EQ(after.cards[card].noiseVolts, before.cards[card].noiseVolts);
    }
}

// Each input's signal lies beside the next one's in the area (the last
// beside the noise): setting one, of any kind, leaves its neighbours as
// they were.
TEST_F(SharedCard, SettingAnInputLeavesTheOtherInputsAndTheNoiseAsTheyWere) {
    // Walks through the inputs and compares each of the others before and after. The values 0.25
    // and 4.25 are exact in binary, so the noise can be compared with EXPECT_EQ.
    std::string error;
    ASSERT_TRUE(control_->Set("noise 0.25", 0, error)) << error;
    for (int changed = 0; changed < kAnalogInputCount; ++changed) {
        // Taken anew in each round, because the inputs below the current one already hold the
        // constant of earlier rounds and no longer their power-on signal.
        const CardStatus before = control_->Status().cards.at(0);
        ASSERT_TRUE(control_->Set("analog " + std::to_string(changed) + " constant 4.25", 0, error)) << error;
        const CardStatus after = control_->Status().cards.at(0);
        EXPECT_EQ(SignalText(after.inputs[changed]), "constant 4.25 V");
        for (int input = 0; input < kAnalogInputCount; ++input) {
            if (input == changed) continue;
            EXPECT_EQ(SignalText(after.inputs[input]), SignalText(before.inputs[input]))
                << "input " << input << " after setting input " << changed;
        }
        EXPECT_EQ(after.noiseVolts, 0.25) << "after setting input " << changed;
    }
}

// The panel's help shows them.
TEST(SignalSettings, TheExampleOfEachIsOneThatSetTakes) {
    int examples = 0;
    for (const SettingEntry& entry : SettingTable()) {
        // Settings of other kinds are skipped, since the panel takes signal settings only: "clock
        // virtual" is refused in the test of bad input above.
        if (entry.kind != SettingKind::Signal) continue;
        ++examples;
        std::string error;
        EXPECT_EQ(entry.example.substr(0, entry.keyword.size()), entry.keyword);
        EXPECT_TRUE(DeviceControl::CheckSetting(entry.example, error)) << entry.example << ": " << error;
    }
    // Guards the loop itself: if no entry were of the signal kind, none of the checks above would
    // have run and the test would pass empty.
    EXPECT_GT(examples, 0) << "no signal setting in the table";
}

TEST_F(SharedCard, DeviceSharedAppliesTheSignalSettingsOfTheProcess) {
    // The two extra settings act in the process that brings them: input 3 reads -1.500 and the
    // write to the fixed pin 2 gives 16. The panel's status then shows that they were stored on
    // the card and not only in that process.
    EXPECT_EQ(RunCardUser(Settings() + ";analog 3 constant -1.5;pin 2 fixed", {"read", "3", "pin-write", "2", "1"}),
              std::vector<std::string>({"0 -1.500", "16"}));
    const CardStatus status = control_->Status().cards.at(0);
    EXPECT_EQ(SignalText(status.inputs[3]), "constant -1.5 V");
    EXPECT_TRUE(status.pinFixed[2]);
}

TEST_F(SharedCard, ARecordingSetOnTheCardPlaysInEveryProcess) {
    // Set with a path relative to this process's folder: stored absolute.
    const std::string name = card_.Name() + ".txt";
    {
        std::FILE* file = std::fopen(name.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // All three samples are equal, so the reading below is 1.250 whichever of them is due when
        // the other process asks.
        std::fputs("1.25\n1.25\n1.25\n", file);
        std::fclose(file);
    }
    std::string error;
    EXPECT_TRUE(control_->Set("analog 4 file " + name + " rate 1000", kAllCards, error)) << error;
    char folder[4096];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    // A relative path would be looked up in the folder of whichever process plays the recording.
    // The stored text therefore has to be this process's folder followed by the name.
    EXPECT_EQ(SignalText(control_->Status().cards.at(0).inputs[4]), "file " + std::string(folder) + "/" + name);
    EXPECT_EQ(RunCardUser(Settings(), {"read", "4"}), std::vector<std::string>({"0 1.250"}));

    // The path is 301 bytes long. No such file exists either, so the error text also shows that
    // the length is judged before the file is looked for.
    EXPECT_FALSE(control_->Set("analog 4 file /" + std::string(300, 'x'), kAllCards, error));
    EXPECT_EQ(error, "the recording's path is longer than 255 bytes, more than a shared card holds");
    EXPECT_FALSE(control_->Set("analog 4 file /no/such/file.txt rate 100", kAllCards, error));
    EXPECT_NE(error.find("setting not understood: Aufnahme /no/such/file.txt"), std::string::npos) << error;
    std::remove(name.c_str());
}

// Changes made by another process (output, pin) and by the panel (signal) are both undone by one
// reset, down to input 15, which follows output 0 again.
TEST_F(SharedCard, ResetGivesThePowerOnState) {
    EXPECT_EQ(RunCardUser(Settings(), {"write", "0", "1", "pin-write", "5", "1"}),
              std::vector<std::string>({"0", "0"}));
    std::string error;
    ASSERT_TRUE(control_->Set("analog 0 constant 3", 0, error)) << error;
    ASSERT_TRUE(control_->Reset(0, error)) << error;
    const CardStatus status = control_->Status().cards.at(0);
    EXPECT_EQ(status.outputVolts[0], 0.0);
    EXPECT_FALSE(status.pinHigh[5]);
    EXPECT_EQ(SignalText(status.inputs[0]), "sine 48.8 Hz 2.5 V");
    EXPECT_EQ(SignalText(status.inputs[2]), "sine 1 Hz 1 V +1.5 V");
    EXPECT_EQ(SignalText(status.inputs[15]), "output 0");
}

TEST_F(SharedCard, StatusNamesTheDefaultCards) {
    const DeviceStatus status = control_->Status();
    EXPECT_EQ(status.areaName, card_.Name());
    // The system name carries the effective user ID, so equal card names of two users do not
    // collide: for user 1000 and a card x it is "/quarnsim-1000-x".
    EXPECT_EQ(status.systemName, "/quarnsim-" + std::to_string(geteuid()) + "-" + card_.Name());
    ASSERT_EQ(status.cards.size(), 2u);
    EXPECT_EQ(status.cards[0].serialNumber, "QV2-104233");
    EXPECT_EQ(status.cards[1].name, "QV2 Multi-IO 8/2 (simuliert)");
    std::int32_t cardId = -1;
    // FindCard takes a serial number or an ID written as text and gives the ID through its second
    // argument.
    EXPECT_TRUE(control_->FindCard("QV2-104287", cardId));
    EXPECT_EQ(cardId, 1);
    EXPECT_TRUE(control_->FindCard("0", cardId));
    EXPECT_EQ(cardId, 0);
    // "QV2-1" is the beginning of both serial numbers, so this shows that only a full match
    // counts.
    EXPECT_FALSE(control_->FindCard("QV2-1", cardId));
}

TEST(SharedCardArea, IsOnlyTheUsersWithMode0600) {
    TestSharedCard card;
    EXPECT_EQ(RunCardUser(card.SettingsLine(), {"first"}), std::vector<std::string>({"0"}));
    struct stat status {};
    // On Linux a shared memory object appears as a file under /dev/shm. SystemName starts with a
    // slash, so the two parts join without another.
    const std::string path = "/dev/shm" + SharedArea::SystemName(card.Name());
    ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_NE(path.find("quarnsim-" + std::to_string(geteuid())), std::string::npos);

    // One that others could open is not used.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // Mode 644 gives others no more than reading, and that is enough for a refusal: the mode must
    // be exactly 600.
    const std::vector<std::string> refused = RunCardUser(card.SettingsLine(), {"first", "describe", "-2"});
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], "-2");
    EXPECT_NE(refused[1].find("Modus 644 statt 600"), std::string::npos) << refused[1];

    // Refused, it keeps nothing open: a program may try again and again.
    const std::size_t openBefore = OpenFileCount();
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string error;
        EXPECT_EQ(DeviceControl::Attach(card.Name(), error), nullptr);
        EXPECT_NE(error.find("has mode 644, not 600"), std::string::npos) << error;
    }
    // One descriptor left open by each refusal would make this count three higher than before.
    EXPECT_EQ(OpenFileCount(), openBefore);
}

// A process that closes the card leaves the attach table, though it lives
// on: it uses the card no more.
TEST(SharedCardArea, AProcessThatClosesTheCardLeavesTheAttachTable) {
    TestSharedCard card;
    // Counts the table entries that hold this process's identity by looking at the raw area. That
    // look takes no slot itself, or the count after closing could not be 0.
    const auto slotsOfThisProcess = [&] {
        RawArea area(card.Name());
        int slots = 0;
        for (const auto& slot : area->attached) slots += slot.load() == OwnProcessIdentity();
        return slots;
    };
    // The second round shows that the slot given up in the first can be taken again and that one
    // opening uses exactly one.
    for (int opening = 0; opening < 2; ++opening) {
        std::string error;
        std::unique_ptr<DeviceControl> control = DeviceControl::Attach(card.Name(), error);
        ASSERT_NE(control, nullptr) << error;
        EXPECT_EQ(slotsOfThisProcess(), 1) << "opening " << opening;
        control.reset();
        EXPECT_EQ(slotsOfThisProcess(), 0) << "opening " << opening;
    }
}

// Writes an area of the given size whose first words are given.
void WriteArea(const std::string& name, std::size_t size, std::uint32_t magic, std::uint32_t version,
               ProcessIdentity attached) {
    // O_EXCL below fails on a name that exists, so whatever was left under it has to go first.
    SharedArea::Remove(name);
    // Made with mode 0600, since any other mode is a reason for refusal of its own and would hide
    // the fault that a case is about.
    const int fd = shm_open(SharedArea::SystemName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    // Memory beyond the end of a file must not be touched (SIGBUS), so only an area of at least
    // the full size is mapped and filled. A smaller one keeps the zeros of a new file, and its
    // magic, version and process are not used.
    if (size >= sizeof(DeviceArea)) {
        void* mapped = mmap(nullptr, sizeof(DeviceArea), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        std::memset(mapped, 0x5a, sizeof(DeviceArea));  // rubbish throughout
        auto* area = static_cast<DeviceArea*>(mapped);
        area->magic.store(magic);
        area->layoutVersion.store(version);
        // The header is stored after the rubbish, which would overwrite it otherwise. The size
        // field is correct here, so a case differs only by its magic, version, file size or
        // process.
        area->size.store(sizeof(DeviceArea));
        // Rubbish left in the slots would look like process identities, so they are emptied first.
        // The one given goes into a slot other than the first, so a search that looked only there
        // would miss it.
        for (auto& slot : area->attached) slot.store(0);
        area->attached[5].store(attached);
        munmap(mapped, sizeof(DeviceArea));
    }
    // The object outlives the mapping and the descriptor; it stays under its name for the child
    // process to find.
    close(fd);
}

TEST(SharedCardArea, OneThatIsNotUsableIsMadeAnewUnlessALiveProcessUsesIt) {
    // The test process itself stands for a live process of another layout.
    const ProcessIdentity live = OwnProcessIdentity();
    // The refusal has to name the process that uses the area, which is this one, so its ID becomes
    // part of the expected text.
    const std::string self = std::to_string(getpid());
    const struct {
        const char* what;
        std::size_t size;
        std::uint32_t magic, version;
        ProcessIdentity attached;
        const char* description;  // empty: made anew
    } kCases[] = {
        {"corrupt, unused", sizeof(DeviceArea), 0x12345678, 1, 0, ""},
        {"another version, its process gone", sizeof(DeviceArea), kDeviceAreaMagic, 9, (1ull << 32) | 77, ""},
        {"too small to tell", 16, 0, 0, 0, ""},
        {"corrupt, in use", sizeof(DeviceArea), 0x12345678, 1, live, "beschaedigt"},
        {"another version, in use", sizeof(DeviceArea), kDeviceAreaMagic, 9, live, "andere Version"},
        {"too large, in use", sizeof(DeviceArea) + 4096, kDeviceAreaMagic, 1, live, "falsche Groesse"},
    };
    for (const auto& area : kCases) {
        TestSharedCard card;
        WriteArea(card.Name(), area.size, area.magic, area.version, area.attached);
        const std::vector<std::string> lines = RunCardUser(card.SettingsLine(), {"first", "describe", "-2"});
        ASSERT_EQ(lines.size(), 2u) << area.what;
        // An empty description marks the cases in which nobody alive uses the area: the child must
        // then get a working card, and "first" gives 0.
        if (area.description[0] == '\0') {
            EXPECT_EQ(lines[0], "0") << area.what;
        } else {
            EXPECT_EQ(lines[0], "-2") << area.what;
            // The whole message is compared. For "corrupt, in use" it ends in "beschaedigt,
            // Prozess <this process> benutzt sie: ihn beenden, dann neu starten", so it tells both
            // the reason and the remedy.
            EXPECT_EQ(lines[1],
                      std::string("Die Einstellungen der simulierten Karte sind fehlerhaft. gemeinsame Karte ") +
                          card.Name() + " " + area.description + ", Prozess " + self +
                          " benutzt sie: ihn beenden, dann neu starten")
                << area.what;
        }
    }
}

TEST(SharedCardSettings, DeviceSharedGoesWithNeitherTheVirtualClockNorAScenario) {
    TestSharedCard card;
    // Each of these is valid without a shared card, and the error quotes the setting that does not
    // go with one.
    for (const std::string more : {"clock virtual", "fail StartMeasure 1 5", "analog 1 sequence 1 2"}) {
        const std::vector<std::string> lines =
            RunCardUser(card.SettingsLine() + ";" + more, {"first", "describe", "-2"});
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "-2") << more;
        EXPECT_EQ(lines[1], "Die Einstellungen der simulierten Karte sind fehlerhaft. device shared geht nicht mit \"" +
                                more + "\": das braucht eine eigene Karte");
    }
    // A slash is not among the allowed characters; the name is refused before it could become part
    // of a path.
    const std::vector<std::string> badName = RunCardUser("device shared ../x", {"first", "describe", "-2"});
    EXPECT_EQ(badName.at(0), "-2");
    EXPECT_NE(badName.at(1).find("Name einer gemeinsamen Karte"), std::string::npos);
}

// A shared card's name has 32 characters at most: a card of that name is
// made and shared by a program and the panel, one of 33 is refused by both
// and no card is made for it.
TEST(SharedCardSettings, ANameOf32CharactersIsTheLongest) {
    const TestSharedCard card;  // the stem of names no other test uses
    const struct {
        std::size_t length;
        bool accepted;
    } kLengths[] = {{31, true}, {32, true}, {33, false}, {48, false}};
    for (const auto& example : kLengths) {
        // The padding length below is an unsigned difference. A stem longer than the wanted length
        // would wrap around to a huge number, so this is checked first.
        ASSERT_LT(card.Name().size(), example.length);
        const std::string name = card.Name() + std::string(example.length - card.Name().size(), 'n');
        // An area left by an earlier run would falsify the outcome, above all the last check of
        // the refused lengths, which expects that there is nothing to remove.
        DeviceControl::RemoveArea(name);
        const std::vector<std::string> lines =
            RunCardUser("device shared " + name, {"first", "write", "2", "1.25", "describe", "-2"});
        std::string error;
        // The panel attaches after the program has run, so for an accepted name it must find the
        // output the program set, and for a refused one it must refuse by itself.
        const std::unique_ptr<DeviceControl> panel = DeviceControl::Attach(name, error);
        if (example.accepted) {
            ASSERT_EQ(lines.size(), 3u) << example.length;
            EXPECT_EQ(lines[0] + " " + lines[1], "0 0") << "the card found and its output set, " << example.length;
            ASSERT_NE(panel, nullptr) << example.length << ": " << error;
            EXPECT_EQ(panel->Status().cards.at(0).outputVolts[2], 1.25) << "the same card, " << example.length;
            // These names are longer than the one TestSharedCard knows, so the test removes their
            // areas itself.
            EXPECT_TRUE(DeviceControl::RemoveArea(name)) << example.length;
        } else {
            // The description as the library gives it: its first 178 characters.
            const std::string description =
                "Die Einstellungen der simulierten Karte sind fehlerhaft. QUARNSIM, Zeile 1: Name einer gemeinsamen "
                "Karte: 1 bis 32 Zeichen aus A-Z, a-z, 0-9, _, - und .: \"" +
                name.substr(0, 40) + "\"";
            // The message quotes at most 40 characters of the name, which leaves 33 whole and
            // shortens 48. The description is then cut at 178 characters, so the expected text is
            // cut in the same way.
            EXPECT_EQ(lines, std::vector<std::string>({"-2", "-2", description.substr(0, 178)})) << example.length;
            EXPECT_EQ(panel, nullptr) << example.length;
            EXPECT_EQ(error, "not a name of a shared card: \"" + name.substr(0, 40) +
                                 "\" (1 to 32 of A-Z, a-z, 0-9, _, - and .)")
                << example.length;
            // False means that no area of that name existed: neither the program nor the panel
            // made one before refusing.
            EXPECT_FALSE(DeviceControl::RemoveArea(name)) << "no card made, " << example.length;
        }
    }
}

TEST(CardModel, AManualTriggerReleasesAWaitingMeasurementAtTheEvent) {
    CardOnTheBench bench("trigger manual");
    bench.Start({0, 1}, 1000.0, 1, false);
    // The bench's clock is moved by hand in microseconds, so an hour passes without waiting.
    bench.Advance(3600 * 1000000LL);
    EXPECT_EQ(bench.AnalogReady(), 0u) << "no event in an hour";
    bench.Get().Device().FireTrigger();
    EXPECT_EQ(bench.AnalogReady(), 0u) << "the first value at the event";
    bench.Advance(250000);
    // 250000 microseconds at 1000 values a second are 250 values. They are counted from the event,
    // and the hour before it adds none.
    EXPECT_EQ(bench.AnalogReady(), 250u);
}

// A trigger switched from manual to never or to a delay, by a later
// settings line or by the panel, is no manual trigger any more: the panel's
// event releases nothing. Switched to manual, the event releases the values.
TEST(CardModel, OnlyAManualTriggerIsReleasedByThePanelsEvent) {
    // Each row reaches its final trigger by a later settings line or by the panel. Only where that
    // final trigger is manual does the event release values, whatever the trigger was before.
    const struct {
        const char* settings;
        const char* set;  // the panel's setting before the start, if any
        std::uint32_t readyAfterTheEvent;
    } kCases[] = {
        {"trigger manual\ntrigger never", nullptr, 0},
        {"trigger manual\ntrigger after 7200", nullptr, 0},
        {"trigger manual", "trigger never", 0},
        {"trigger manual", "trigger after 7200", 0},
        {"trigger manual", nullptr, 250},
        {"trigger never", "trigger manual", 250},
        {"trigger after 7200", "trigger manual", 250},
    };
    for (const auto& example : kCases) {
        const std::string what =
            std::string(example.settings) + (example.set ? std::string(", set ") + example.set : "");
        CardOnTheBench bench(example.settings);
        // Set before the start, so that the measurement begins with the changed trigger.
        if (example.set != nullptr) bench.Set(example.set);
        bench.Start({0, 1}, 1000.0, 1, false);
        // One minute is far short of the delay of 7200, so a delayed trigger cannot release values
        // on its own and be mistaken for the event's doing.
        bench.Advance(60 * 1000000LL);
        EXPECT_EQ(bench.AnalogReady(), 0u) << what << ": nothing before the event";
        bench.FireTrigger();
        EXPECT_EQ(bench.AnalogReady(), 0u) << what << ": the first value, if any, at the event";
        bench.Advance(250000);
        EXPECT_EQ(bench.AnalogReady(), example.readyAfterTheEvent) << what;
    }
}

TEST(CardModel, ASignalSetDuringARunTakesEffectFromTheNextValuesOn) {
    CardOnTheBench bench("analog 0 constant 1");
    bench.Start({0}, 1000.0, 0, false);
    // 20 ms at 1000 values a second make 20 values due: ten for the reading before the change and
    // ten for the one after it.
    bench.Advance(20000);
    std::vector<std::int32_t> raw(10);
    std::vector<double> volts(10);
    std::uint32_t count = 10;
    ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), 0);
    EXPECT_EQ(volts, std::vector<double>(10, 1.0));
    AnalogSignal changed;
    changed.kind = AnalogSignalKind::Constant;
    changed.offsetVolts = -2.5;
    bench.Get().Device().SetSignal(0, changed);
    // count goes in as the number wanted and comes back as the number delivered, so it is set
    // again before the second reading.
    count = 10;
    ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), 0);
    EXPECT_EQ(count, 10u) << "the values already taken stay in the buffer";
    // These ten values were due before the signal was changed and still follow the new one: a
    // value gets its voltage when it is read, not when it falls due.
    EXPECT_EQ(volts, std::vector<double>(10, -2.5));
}

// A sequence is a scenario's; a record that names one on a card without a
// scenario (a corrupt shared area) gives 0 V, whatever offset it holds.
TEST(CardModel, ASequenceWithoutItsScenarioReadsAsZeroVolts) {
    CardOnTheBench bench("");
    AnalogSignal sequence;
    sequence.kind = AnalogSignalKind::Sequence;
    // An offset other than 0, so that a sequence treated like a constant would show up as 1.5 V.
    sequence.offsetVolts = 1.5;
    bench.Get().Device().SetSignal(3, sequence);
    // Starts at a value that no correct reading gives, so the 0 V below must have been written by
    // the call.
    double volts = -99.0;
    ASSERT_EQ(bench.Get().ReadSingleVoltage(3, volts), 0);
    EXPECT_EQ(volts, 0.0);
    // The buffered path is checked as well as the single reading, since both have to give 0 V for
    // such a record.
    bench.Start({3}, 1000.0, 0, false);
    bench.Advance(20000);
    std::vector<std::int32_t> raw(10);
    std::vector<double> values(10, -99.0);
    std::uint32_t count = 10;
    ASSERT_EQ(bench.Get().ReadAnalog(3, raw.data(), values.data(), count), 0);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(values, std::vector<double>(10, 0.0));
}

}  // namespace
