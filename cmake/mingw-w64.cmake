# Cross-compiles the Windows console executable with Debian's mingw-w64 (the POSIX-threads
# flavour), statically linked so that the .exe needs no DLL from the compiler. Test programs
# run under Wine through CMAKE_CROSSCOMPILING_EMULATOR, which the "windows" preset sets.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(namewell_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${namewell_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${namewell_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${namewell_mingw_prefix}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${namewell_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
