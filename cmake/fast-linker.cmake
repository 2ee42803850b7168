# Links with mold where the compiler can use it: the many test programs of a
# build link in a third of the time. The linked programs are the same as the
# system linker's (RUNPATH, not RPATH, asked for explicitly as the programs
# need it); the Windows cross builds keep MinGW's linker, which mold is not.
option(QUARN_FAST_LINKER "Link with mold where it is installed" ON)
if(QUARN_FAST_LINKER AND NOT WIN32 AND NOT MSVC)
  find_program(QUARN_MOLD mold)
  if(QUARN_MOLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=mold QUARN_LINKER_TAKES_MOLD)
    if(QUARN_LINKER_TAKES_MOLD)
      add_link_options(-fuse-ld=mold LINKER:--enable-new-dtags)
    endif()
  endif()
endif()
