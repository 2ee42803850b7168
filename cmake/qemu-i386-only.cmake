# The 32-bit Linux build that runs under qemu-i386 (-DQUARN_QEMU_I386=<path
# of qemu-i386-static>; scripts/test makes it where the kernel runs no 32-bit
# code, and for the tests where processes meet). A test that starts a program
# of the build without the emulator would pass on a kernel that runs 32-bit
# code and fail only on one that does not; so such a start fails everywhere:
# the build's programs name an ELF interpreter that exists only in the
# emulator's prefix (qemu-prefix/ in the build folder, where it is a link to
# the system's), and no kernel finds it. The emulator is a script in the build
# folder that runs qemu-i386 with that prefix, and it is the build's
# CMAKE_CROSSCOMPILING_EMULATOR: ctest and the tests' discovery run the tests
# through it, and the tests every program they start (ProgramCommand, the
# kit's tests, the shell commands of the tmux tests).
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "QUARN_QEMU_I386 is for the 32-bit build (-DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake)")
endif()
if(NOT EXISTS "${QUARN_QEMU_I386}")
  message(FATAL_ERROR "QUARN_QEMU_I386: no ${QUARN_QEMU_I386}")
endif()

# The system's interpreter of 32-bit x86 programs, and the name the build's
# programs give it: a folder that no machine has.
set(system_interpreter /lib/ld-linux.so.2)
set(QUARN_EMULATED_INTERPRETER /quarn-under-qemu-i386-only/ld-linux.so.2)
set(qemu_prefix ${CMAKE_BINARY_DIR}/qemu-prefix)
get_filename_component(interpreter_folder ${qemu_prefix}${QUARN_EMULATED_INTERPRETER} DIRECTORY)
file(MAKE_DIRECTORY ${interpreter_folder})
file(CREATE_LINK ${system_interpreter} ${qemu_prefix}${QUARN_EMULATED_INTERPRETER} SYMBOLIC)
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--dynamic-linker=${QUARN_EMULATED_INTERPRETER}")

# qemu-i386 looks a path up in the prefix first, and where the prefix does
# not hold it, on the machine: the libraries and everything else.
file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/qemu-i386
  "#!/bin/sh\n"
  "# Runs a 32-bit program of this build: only in the emulator's prefix is\n"
  "# there the interpreter that it names.\n"
  "exec '${QUARN_QEMU_I386}' -L '${qemu_prefix}' \"$@\"\n")
file(COPY ${CMAKE_BINARY_DIR}/CMakeFiles/qemu-i386 DESTINATION ${CMAKE_BINARY_DIR}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/qemu-i386)
