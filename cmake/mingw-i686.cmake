# Cross build for 32-bit Windows with MinGW-w64: the shipped QALVO32.dll.
set(QALVO_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
