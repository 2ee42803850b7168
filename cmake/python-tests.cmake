# What the Python tests (tests/python, tests/python_examples) ask of a build:
# Debian's python3, able to load this build's library, and in a sanitized
# build the sanitizers' runtime, which Python (not built with it) must
# preload before it loads the instrumented library.
set(QUARN_PYTHON /usr/bin/python3 CACHE FILEPATH "Debian's python3, with python3-numpy and python3-pytest")

# quarn_python_loads_library(<result> <whose tests>): TRUE when QUARN_PYTHON
# runs and can load this build's library: not in a cross build, and not
# where its word size differs (Debian's 64-bit python3 and a 32-bit build).
# Says why the tests are left out otherwise.
function(quarn_python_loads_library result whose)
  set(${result} FALSE PARENT_SCOPE)
  execute_process(COMMAND ${QUARN_PYTHON} -c "import struct; print(struct.calcsize('P'))"
    OUTPUT_VARIABLE pointer_size OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(WARNING "${QUARN_PYTHON} does not run: ${whose} tests are left out "
                    "(scripts/install-dependencies installs it)")
    return()
  endif()
  if(CMAKE_CROSSCOMPILING OR NOT pointer_size EQUAL CMAKE_SIZEOF_VOID_P)
    message(STATUS "${whose} tests are left out of this build: ${QUARN_PYTHON} cannot load its library")
    return()
  endif()
  set(${result} TRUE PARENT_SCOPE)
endfunction()

# quarn_sanitizer_runtime(<result>): the shared sanitizer runtime to preload
# into Python in a sanitized build (clang's holds AddressSanitizer and
# UndefinedBehaviorSanitizer, its C++ checks too); empty in any other build.
function(quarn_sanitizer_runtime result)
  set(${result} "" PARENT_SCOPE)
  if(NOT QUARN_SANITIZE)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(runtime_name libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    set(runtime_name libasan.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_name}
    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${runtime}")
    message(FATAL_ERROR "The sanitizer runtime ${runtime_name} that Python must preload was not found")
  endif()
  set(${result} "${runtime}" PARENT_SCOPE)
endfunction()
