# The library's exports as a module-definition file, written from the one
# table of its functions (simcard/model/library_functions.def.h) when CMake
# configures: the DLL is linked with it, its import library made from it and
# the Windows package ships it. Two forms, each a quarnv2dll.def of its own
# folder:
#   QUARN_LIBRARY_DEF_STDCALL  the names as 32-bit stdcall decorates them
#                              (F@12), for 32-bit MinGW and dlltool --kill-at
#   QUARN_LIBRARY_DEF_PLAIN    the plain names, for 64-bit Windows and MSVC
set(QUARN_LIBRARY_FUNCTION_TABLE ${PROJECT_SOURCE_DIR}/simcard/model/library_functions.def.h)
set(QUARN_LIBRARY_DEF_STDCALL ${PROJECT_BINARY_DIR}/library-def/stdcall/quarnv2dll.def)
set(QUARN_LIBRARY_DEF_PLAIN ${PROJECT_BINARY_DIR}/library-def/plain/quarnv2dll.def)

# Writes a file only when its text changes, so that what links with it is
# not made again at every configure.
function(quarn_write_if_changed path text)
  set(written "")
  if(EXISTS ${path})
    file(READ ${path} written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE ${path} "${text}")
  endif()
endfunction()

function(quarn_write_library_defs)
  file(STRINGS ${QUARN_LIBRARY_FUNCTION_TABLE} entries REGEX "^QUARN_LIBRARY_FUNCTION\\(")
  set(stdcall "")
  set(plain "")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^QUARN_LIBRARY_FUNCTION\\(([A-Za-z_0-9]+), *([0-9]+)\\)$")
      message(FATAL_ERROR "${QUARN_LIBRARY_FUNCTION_TABLE}: unreadable entry: ${entry}")
    endif()
    string(APPEND stdcall "    ${CMAKE_MATCH_1}@${CMAKE_MATCH_2}\n")
    string(APPEND plain "    ${CMAKE_MATCH_1}\n")
  endforeach()
  if(stdcall STREQUAL "")
    message(FATAL_ERROR "${QUARN_LIBRARY_FUNCTION_TABLE}: no function found")
  endif()
  set(head "; The exports of quarnv2dll as the programs import them, written by the\n; build from simcard/model/library_functions.def.h.\n")
  string(CONCAT stdcall_text "${head}"
    "; Each name carries the bytes of its arguments (@N) as 32-bit stdcall\n"
    "; decorates it: the DLL is linked and its import library made with\n"
    "; --kill-at, so that the DLL exports and the programs import the plain names,\n"
    "; as the maker's DLL has them.\n"
    "LIBRARY quarnv2dll.dll\nEXPORTS\n${stdcall}")
  string(CONCAT plain_text "${head}"
    "; The plain names, as 64-bit Windows and MSVC's linker take them.\n"
    "LIBRARY quarnv2dll.dll\nEXPORTS\n${plain}")
  quarn_write_if_changed(${QUARN_LIBRARY_DEF_STDCALL} "${stdcall_text}")
  quarn_write_if_changed(${QUARN_LIBRARY_DEF_PLAIN} "${plain_text}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUARN_LIBRARY_FUNCTION_TABLE})
endfunction()

quarn_write_library_defs()
