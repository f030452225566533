# Debian's mingw-w64 compilers for 64-bit Windows (posix thread model, needed for std::thread
# and std::mutex) and where the cross libraries live. Included by the two toolchain files.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEYRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEYRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEYRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VEYRA_MINGW_PREFIX}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VEYRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
