# Cross-compiles for 64-bit Windows with Debian's mingw-w64, the POSIX-threads flavour (std::thread
# and std::mutex need it), for Qt for Windows and for the game alike:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(PAIRS_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PAIRS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAIRS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PAIRS_MINGW_TRIPLET}-windres)

# Libraries and headers come from the target's own folders and from Qt for Windows, whose prefix a
# build names with -DPAIRS_WINDOWS_QT=...; programs that run during the build come from this
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PAIRS_MINGW_TRIPLET} ${PAIRS_WINDOWS_QT})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PAIRS_WINDOWS_QT)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
