# 64-bit Windows with Debian's g++-mingw-w64-x86-64; the tests run this build
# under 64-bit Wine beside the 32-bit one, so that nothing depends on the
# pointer size:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUARN_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
