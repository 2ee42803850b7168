# 32-bit Linux (i686) with the build machine's multilib compiler, so that
# programs, card and tests have the data model of the 32-bit Windows
# programs (32-bit pointers and size_t) where a debugger and the sanitizers
# work:
#   cmake -S . -B build-linux32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
# Needs g++-multilib and the i386 GoogleTest and FFTW (scripts/install-dependencies).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
# Libraries and their CMake packages from Debian's i386 folders.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_LIBRARY_PATH /usr/lib/i386-linux-gnu)
# The kernel runs the programs and tests directly; one that runs no 32-bit
# code needs an emulator, which scripts/test then gives:
#   -DQUARN_QEMU_I386=/usr/bin/qemu-i386-static
# ctest and the tests' discovery run the tests through it, and the tests
# start every program through it too; a program started otherwise does not
# run, whatever the kernel (cmake/qemu-i386-only.cmake).
