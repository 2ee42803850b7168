# Compiles through ccache when it is there, so that a build of a commit that
# this machine has compiled before, in any clone and any build folder, takes
# its objects from the cache: CI on a fresh clone after the developer's own
# build, or the 32-bit and Windows builds of an unchanged file.
#
# Paths below the source folder are hashed relative to it (base_dir), and the
# build folder's own path not at all (hash_dir off), so that two clones hit
# the same entries. ccache compares the compiler, its arguments and every
# header it reads, so a hit is the object the compiler would have made.
# Builds with sanitizers (the fuzz targets' too) keep a cache of their own
# (QUARN_COMPILER_CACHE_DIR), so that an instrumented object can never stand
# in for another and their size does not push the others out.
option(QUARN_COMPILER_CACHE "Compile through ccache where it is installed" ON)
set(QUARN_COMPILER_CACHE_DIR "" CACHE PATH
  "ccache's folder for this build (empty: ccache's own, or ccache-sanitizers beside it for a sanitizer build)")

find_program(QUARN_CCACHE ccache)
if(QUARN_COMPILER_CACHE AND QUARN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(cache_settings CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true)
  if(NOT QUARN_COMPILER_CACHE_DIR AND (QUARN_SANITIZE OR QUARN_TSAN OR QUARN_FUZZ))
    if(DEFINED ENV{XDG_CACHE_HOME})
      set(QUARN_COMPILER_CACHE_DIR $ENV{XDG_CACHE_HOME}/ccache-sanitizers)
    else()
      set(QUARN_COMPILER_CACHE_DIR $ENV{HOME}/.cache/ccache-sanitizers)
    endif()
  endif()
  if(QUARN_COMPILER_CACHE_DIR)
    list(APPEND cache_settings CCACHE_DIR=${QUARN_COMPILER_CACHE_DIR})
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${cache_settings} ${QUARN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${cache_settings} ${QUARN_CCACHE})
  unset(cache_settings)
endif()
