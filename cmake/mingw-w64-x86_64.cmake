# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, which std::thread and std::mutex need):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOSHOKAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOSHOKAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOSHOKAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOSHOKAN_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw sysroot only; programs (python,
# wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TOSHOKAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets ctest run the test executable on the build machine.
find_program(TOSHOKAN_WINE wine)
if(TOSHOKAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOSHOKAN_WINE})
endif()
