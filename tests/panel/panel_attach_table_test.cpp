// quarnsim status shows the processes that use the card beyond its attach
// table (a full table hides nobody).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "device_area.h"
#include "panel_support.h"
#include "process_identity.h"
#include "shared_area.h"

namespace {

// The identity of another process, as process_identity.cpp packs it.
ProcessIdentity IdentityOf(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string text;
    std::getline(file, text);
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
    }
    return (static_cast<ProcessIdentity>(process) << 32) | (static_cast<std::uint32_t>(std::stoull(field)) | 1u);
}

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
        const int fd = open(("/dev/shm" + SharedArea::SystemName(card.Name())).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        void* mapped = mmap(nullptr, sizeof(DeviceArea), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        ASSERT_NE(mapped, MAP_FAILED);
        for (auto& slot : static_cast<DeviceArea*>(mapped)->attached) slot.store(IdentityOf(sleeper));
        munmap(mapped, sizeof(DeviceArea));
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
