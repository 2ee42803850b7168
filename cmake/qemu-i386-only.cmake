# The 32-bit Linux build that runs under qemu-i386 (-DQUARN_QEMU_I386=<path
# of qemu-i386-static>; scripts/test makes it where the kernel runs no 32-bit
# code, and for the tests where processes meet). A test that starts a program
# of the build without the emulator would pass on a kernel that runs 32-bit
# code and fail only on one that does not; so such a start fails everywhere:
# the build's programs name an ELF interpreter that exists only in the
# emulator's prefix (qemu-prefix/ in the build folder, where it is a link to
# the system's), and no kernel finds it. The emulator is a small program in
# the build folder, qemu-i386, that runs qemu-i386-static with that prefix,
# and it is the build's CMAKE_CROSSCOMPILING_EMULATOR: ctest and the tests'
# discovery run the tests through it, and the tests every program they start
# (ProgramCommand, the kit's tests, the shell commands of the tmux tests).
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
# not hold it, on the machine: the libraries and everything else. The
# emulator that gives it the prefix is a static program of the machine's own
# (cmake/qemu-i386-launcher.cpp), built here by the C++ compiler without the
# 32-bit flags.
set(launcher ${CMAKE_BINARY_DIR}/qemu-i386)
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -O2 -static "-DQUARN_QEMU_I386=\"${QUARN_QEMU_I386}\""
          "-DQUARN_QEMU_PREFIX=\"${qemu_prefix}\"" -o ${launcher} ${CMAKE_CURRENT_LIST_DIR}/qemu-i386-launcher.cpp
  RESULT_VARIABLE launcher_built ERROR_VARIABLE launcher_errors)
if(NOT launcher_built EQUAL 0)
  message(FATAL_ERROR "cannot build the emulator's launcher ${launcher}:\n${launcher_errors}")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${launcher})
