# Cross build for i686 Windows with Debian's mingw-w64 (posix threads, which
# std::thread needs). Programs are linked static, so the .exe needs no DLL
# beside it, and run under Wine wherever CMake or CTest runs one.
#
# VESKO_WIN_PREFIX names the folder libjpeg-turbo and GoogleTest were built
# into (tools/windows-deps); libraries and headers are looked up there and in
# the compiler's own folder only, never in the host's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(triple i686-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESKO_WIN_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(VESKO_WIN_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VESKO_WIN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Floating point in SSE2 registers, as the 64-bit and Linux builds do: x87's
# wider intermediates could round a signature value differently.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Large-address-aware: 4 GB of address space on 64-bit Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--large-address-aware")
# Wine's own start-up messages stay out of the captured output.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all /usr/bin/wine)
