# What both Windows cross builds share; the toolchain files set
# QUARN_MINGW_TRIPLET before they include this file.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUARN_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUARN_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${QUARN_MINGW_TRIPLET}-windres)
# Makes the programs' import library of the device library (simcard/).
set(CMAKE_DLLTOOL ${QUARN_MINGW_TRIPLET}-dlltool)

# Libraries and headers of the target only; programs such as the compiler
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUARN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
