# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix).
#
# The POSIX-threads flavour of the compiler: with gcc 12 only that flavour has
# std::thread, std::mutex and std::condition_variable, which the tests and GoogleTest
# use. The library itself does not rely on them on Windows: VYKAPI/platform/ calls the
# Win32 API directly (critical sections, events, threads, Winsock), so the thread
# flavour only decides what the test programs get.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VYKAPI_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VYKAPI_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VYKAPI_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VYKAPI_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${VYKAPI_MINGW_TRIPLE}-gcc-ar-posix ${VYKAPI_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${VYKAPI_MINGW_TRIPLE}-gcc-ranlib-posix ${VYKAPI_MINGW_TRIPLE}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${VYKAPI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program links libgcc, libstdc++ and winpthread statically, so that the .exe
# files run on a bare Windows (or Wine) without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 7 is the oldest Windows the library's calls (GetTickCount64, BCryptGenRandom)
# need; naming it keeps later APIs out by accident.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

# Programs of the build (tests, generators) run under Wine on the build machine, in a
# Wine prefix of the build folder's own (made on first use), without Wine's debug
# chatter and without the offers to install Wine's .NET and HTML engines.
find_program(VYKAPI_WINE NAMES wine wine64)
if(VYKAPI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= ${VYKAPI_WINE})
endif()

# pkg-config must not hand out the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
