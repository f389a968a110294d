# Cross build for 64-bit Windows (see mingw-common.cmake).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(triple x86_64-w64-mingw32)
set(wine_loader /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
