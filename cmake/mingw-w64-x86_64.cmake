# Cross build for 64-bit Windows of the parts without Qt (VeyraSDK.dll and its end-to-end
# programs). Used by the "windows" preset.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-compilers.cmake)

# The DLL and the programs carry the compiler's runtime inside, so they run on a plain
# Windows (or Wine) without libgcc, libstdc++ or winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
