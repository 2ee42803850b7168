// quarnsim status shows the processes that use the card beyond its attach
// table (a full table hides nobody).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "device_area.h"
#include "panel_support.h"
#include "process_identity.h"
#include "raw_area.h"
#include "shared_area.h"

namespace {

TEST(Panel, StatusShowsTheProcessesBeyondAFullAttachTable) {
    TestSharedCard card;
    ASSERT_EQ(Quarnsim(card, {"status"}).exitStatus, 0);
    EXPECT_EQ(Quarnsim(card, {"status"}).output.find("beyond the attach table"), std::string::npos);
    // Every slot taken by a process that lives on.
    pid_t sleeper = -1;
    char sleep[] = "sleep", seconds[] = "1000";
    char* argv[] = {sleep, seconds, nullptr};
    char* envp[] = {nullptr};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, envp), 0);
    {
        RawArea area(card.Name());
        ASSERT_TRUE(area.Mapped());
        for (auto& slot : area->attached) slot.store(IdentityOf(sleeper));
    }
    {
        // A program without a slot, and quarnsim itself.
        HeldMeasurement held(card);
        const ProgramResult result = Quarnsim(card, {"status"});
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_NE(result.output.find("\n64 processes attached, 2 more beyond the attach table (64 slots)\n"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("measuring: process " + std::to_string(held.Pid())), std::string::npos)
            << "the measurement of a process beyond the table";
    }
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

}  // namespace
