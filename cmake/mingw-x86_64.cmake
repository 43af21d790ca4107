# Cross build for 64-bit Windows with MinGW-w64. Makes a 64-bit test variant
# of QALVO32.dll and its host programs, run under 64-bit wine on machines that
# cannot run 32-bit programs; the shipped DLL stays the 32-bit one
# (cmake/mingw-i686.cmake).
set(QALVO_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
