# Cross build for 64-bit Windows against Qt's DLLs (scripts/build-qt-windows.sh builds them).
# Qt's DLLs use the compiler's runtime DLLs, so the programs do too: one libstdc++ in the
# process. scripts/build-windows.sh copies those runtime DLLs beside the programs.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-compilers.cmake)
