// The emulator of the 32-bit build that runs under qemu-i386 alone
// (cmake/qemu-i386-only.cmake): qemu-i386 with the prefix that holds the
// interpreter that the build's programs name, and the command after it. A
// static program of the machine, not a shell script: a script's shell is a
// dynamically linked program, on whose loader the variables meant for the
// emulated program's (LD_TRACE_LOADED_OBJECTS, as ldd sets it) would act
// first.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    char** words = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 3, sizeof(char*)));
    if (words == nullptr) return 127;
    words[0] = const_cast<char*>(QUARN_QEMU_I386);
    words[1] = const_cast<char*>("-L");
    words[2] = const_cast<char*>(QUARN_QEMU_PREFIX);
    for (int index = 1; index < argc; ++index) words[index + 2] = argv[index];
    execv(words[0], words);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], QUARN_QEMU_I386, std::strerror(errno));
    return 127;
}
