# What both Windows toolchain files share: Debian's mingw-w64 compilers with
# posix threads (std::thread needs them) for the target `triple`, programs
# linked static, so the .exe needs no DLL beside it, and run under Wine
# (`wine_loader`) wherever CMake or CTest runs one.
#
# VESKO_WIN_PREFIX names the folder libjpeg-turbo and GoogleTest were built
# into (tools/windows-deps); libraries and headers are looked up there and in
# the compiler's own folder only, never in the host's /usr.
set(CMAKE_SYSTEM_NAME Windows)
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

# Wine's own start-up messages stay out of the captured output.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${wine_loader})
