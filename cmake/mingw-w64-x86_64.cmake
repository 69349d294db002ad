# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers. The POSIX thread model
# compilers are the ones with std::thread and std::mutex; everything is linked statically, so the
# program and the test binaries run under wine (or on Windows) without any MinGW runtime DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kovra_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kovra_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kovra_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${kovra_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${kovra_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 is the oldest target: the per-monitor DPI calls need 0x0605 headers.
add_compile_definitions(WINVER=0x0A00 _WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000005 UNICODE _UNICODE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
