# Cross build for 64-bit Windows with mingw-w64 (the posix thread model, for
# std::thread). Static executables: nothing but system DLLs at run time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORVIK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVIK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVIK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVIK_MINGW_TRIPLET}-windres)

# Only the cross compiler's own folders: the host's /usr/include must never
# be searched (its headers are for Linux).
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVIK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
