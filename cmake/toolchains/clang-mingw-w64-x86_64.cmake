# Cross-compiles for 64-bit Windows with clang and lld against the MinGW-w64
# headers and libraries of Debian's cross compiler (its libstdc++ with the
# POSIX thread model); the tests run under Wine as with g++.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVL_CLANG_VERSION 16 CACHE STRING "Version suffix of clang and lld")
set(QVL_MINGW_GCC_DIR /usr/lib/gcc/x86_64-w64-mingw32/12-posix CACHE PATH "The MinGW-w64 g++ folder whose libstdc++ is used")
set(QVL_MINGW_SYSROOT /usr/x86_64-w64-mingw32 CACHE PATH "The MinGW-w64 sysroot")

set(CMAKE_C_COMPILER clang-${QVL_CLANG_VERSION})
set(CMAKE_CXX_COMPILER clang++-${QVL_CLANG_VERSION})
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The GNU tools' output, which the tests read (llvm-objdump prints imports
# in another layout).
set(CMAKE_OBJDUMP x86_64-w64-mingw32-objdump)
set(CMAKE_SYSROOT ${QVL_MINGW_SYSROOT})
# clang does not find the g++ folder of the "12-posix" variant by itself;
# named here, its C++ headers come before the C headers they wrap.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${QVL_MINGW_GCC_DIR}/include/c++
    ${QVL_MINGW_GCC_DIR}/include/c++/x86_64-w64-mingw32
    ${QVL_MINGW_GCC_DIR}/include/c++/backward)

# MinGW's libstdc++ keeps thread_local data in emulated TLS (std::call_once,
# futures); code that shares it must use the same model. g++ for MinGW
# compares type_info out of line (the library defines operator==); clang
# would define it inline too, and lld rejects the duplicate.
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls -D__GXX_TYPEINFO_EQUALITY_INLINE=0")
set(qvl_clang_link "-fuse-ld=lld --ld-path=ld.lld-${QVL_CLANG_VERSION} -pthread -L${QVL_MINGW_GCC_DIR}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${qvl_clang_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${qvl_clang_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${qvl_clang_link}")

set(CMAKE_FIND_ROOT_PATH ${QVL_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../../tests/wine/emulator.sh")
