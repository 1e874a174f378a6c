# What the shipped binaries are built with: hardened, lean, stamped with
# the commit's time rather than the build's, and, from clang with lld,
# symbols for Windows debuggers in a PDB beside each (never inside it).
#
# The time every output carries: SOURCE_DATE_EPOCH when given, else the
# commit's (GNU ld's PE timestamps, the copyright year; clang's PE
# timestamps are hashes, see qvl_shipped_binary). Read at every configure.
set(QVL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT QVL_SOURCE_DATE_EPOCH)
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE QVL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

# The year of the copyright in the version resources: the commit's.
set(qvl_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${QVL_SOURCE_DATE_EPOCH}")
string(TIMESTAMP QVL_COPYRIGHT_YEAR "%Y" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${qvl_saved_epoch}")

# Every function with an array or an address-taken local checks its
# canary. The shipped binaries bring their own canary and failure handler
# (qvl_own_stack_guard below); everything else takes the static libssp that
# the driver links (no DLL), with g++ and clang.
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)

# qvl_own_stack_guard(TARGET): the target's canary is seeded at its entry
# point from RtlGenRandom and no library is loaded for it
# (platform/win/stack_guard.h), where libssp's constructor would load a
# cryptographic provider, and nine libraries with it, before main.
# (MSVC's runtime seeds its /GS cookie at the entry point with no library
# loaded: nothing to replace there.)
function(qvl_own_stack_guard target)
  if(NOT MINGW)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_libraries(${target} PRIVATE qvl_stack_guard_dll)
    target_link_options(${target} PRIVATE -Wl,--entry=qvlStackGuardDllEntry)
  else()
    target_link_libraries(${target} PRIVATE qvl_stack_guard_exe)
    target_link_options(${target} PRIVATE -Wl,--entry=qvlStackGuardExeEntry)
  endif()
endfunction()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # CodeView, which lld collects into a PDB; DWARF would serve no Windows
  # debugger.
  add_compile_options(-g -gcodeview)
  find_program(QVL_LLVM_OBJCOPY llvm-objcopy-${QVL_CLANG_VERSION} REQUIRED)
endif()

# qvl_shipped_binary(TARGET): the target is shipped. No DWARF and no COFF
# symbol table (the static runtime's, none about this code, which no Windows
# debugger reads), the commit's time as the PE timestamp; with clang a
# CodeView record naming <name>.pdb, the PDB written beside the file.
function(qvl_shipped_binary target)
  # Its own stack guard (above).
  qvl_own_stack_guard(${target})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # lld keeps the static runtime's DWARF whenever it writes a PDB, so it
    # is stripped afterwards; the debug directory stays. The record names
    # the PDB by its file name alone, not by the build's path.
    target_link_options(${target} PRIVATE
      "-Wl,--pdb=$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb"
      "-Wl,-Xlink=-pdbaltpath:%_PDB%")
    # The PE timestamp is a hash of the image (-Brepro), not a time: a
    # symbol store keys a binary by it and the image size, and two
    # different binaries of one commit (another version, a change not yet
    # committed) must not share a key.
    target_link_options(${target} PRIVATE "-Wl,-Xlink=-Brepro")
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${QVL_LLVM_OBJCOPY} --strip-debug $<TARGET_FILE:${target}> VERBATIM)
  else()
    target_link_options(${target} PRIVATE -s)
    # Debian's GNU ld takes the PE timestamp (and a DLL's export table's)
    # from SOURCE_DATE_EPOCH.
    if(QVL_SOURCE_DATE_EPOCH)
      set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
                   "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QVL_SOURCE_DATE_EPOCH}")
    endif()
  endif()
endfunction()
