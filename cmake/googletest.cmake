# GoogleTest from the sources that Debian's googletest package installs,
# built for the target in this tree.
set(QVL_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
# GoogleTest's folder asks for CMake 3.5, which would leave the runtime
# choice (CMP0091) to the old flags; with the policy on and no shared CRT
# forced it links the same static runtime as the rest of the tree.
set(CMAKE_POLICY_DEFAULT_CMP0091 NEW)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QVL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)
