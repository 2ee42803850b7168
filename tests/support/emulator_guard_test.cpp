// The 32-bit build that runs under qemu-i386 alone: its programs name an ELF
// interpreter that only the emulator's prefix holds, so a test that starts
// one without ProgramCommand fails whatever the kernel, also where the
// kernel would run 32-bit code; through ProgramCommand it runs.
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// The interpreter that a 32-bit ELF executable names; "" when it names none.
std::string Interpreter(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Elf32_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) || header.e_ident[EI_CLASS] != ELFCLASS32) {
        ADD_FAILURE() << path << " is no 32-bit ELF file";
        return "";
    }
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        Elf32_Phdr segment{};
        file.seekg(header.e_phoff + index * header.e_phentsize);
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) break;
        if (segment.p_type != PT_INTERP) continue;
        std::string name(segment.p_filesz, '\0');
        file.seekg(segment.p_offset);
        file.read(name.data(), static_cast<std::streamsize>(name.size()));
        return name.c_str();  // up to its NUL
    }
    return "";
}

// What a started program wrote to its standard output, and how it ended
// (its exit status, -1 for a signal).
struct Finished {
    std::string output;
    int exitStatus = -1;
};

Finished Collect(pid_t child, int output) {
    Finished run;
    char chunk[512];
    for (ssize_t count; (count = read(output, chunk, sizeof chunk)) > 0;) run.output.append(chunk, count);
    close(output);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::vector<std::string> kEnvironment = {"QUARNSIM=clock virtual"};  // a card of its own

TEST(EmulatorGuard, TheBuildsProgramsNameAnInterpreterThatNoMachineHas) {
    for (const char* program : {QUARN_CARD_USER, QUARN_TEST_PROGRAM}) {
        EXPECT_EQ(Interpreter(program), QUARN_EMULATED_INTERPRETER) << program;
    }
    // Looked for by a program of the machine: under the emulator this test
    // sees the files of its prefix too.
    const int status = std::system("test -e " QUARN_EMULATED_INTERPRETER);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "a kernel would find it: " << status;
}

TEST(EmulatorGuard, AProgramStartedWithoutProgramCommandDoesNotRunAndThroughItItDoes) {
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    std::string path = QUARN_CARD_USER, word = "first", variable = kEnvironment[0];
    char* argv[] = {path.data(), word.data(), nullptr};
    char* envp[] = {variable.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t child = -1;
    // The kernel's refusal comes back from posix_spawn, or, where the test
    // itself runs under the emulator (whose vfork is a fork), as the exit
    // status of a child that could not execute it.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned == 0) {
        const Finished direct = Collect(child, pipeEnds[0]);
        EXPECT_EQ(direct.exitStatus, 127);
        EXPECT_EQ(direct.output, "");
    } else {
        // The interpreter that only the emulator's prefix resolves is not
        // there, and nothing else may be why it did not start.
        EXPECT_EQ(spawned, ENOENT) << std::strerror(spawned);
        close(pipeEnds[0]);
    }

    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    child = StartProgram({QUARN_CARD_USER, "first"}, kEnvironment, {-1, pipeEnds[1], -1});
    close(pipeEnds[1]);
    const Finished emulated = Collect(child, pipeEnds[0]);
    EXPECT_EQ(emulated.exitStatus, 0);
    EXPECT_EQ(emulated.output, "0\n");
}

}  // namespace
