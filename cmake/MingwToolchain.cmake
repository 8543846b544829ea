# Cross-compiles for Windows x64 (PE32+) with mingw-w64: the image-processing modules (projects of their own,
# SolvarenModules.cmake) and the win64 preset's whole build. The -posix variants: the -win32 variant's
# libstdc++ has no std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SOLVAREN_MINGW_TRIPLE x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER ${SOLVAREN_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${SOLVAREN_MINGW_TRIPLE}-g++-posix)
find_program(CMAKE_RC_COMPILER ${SOLVAREN_MINGW_TRIPLE}-windres)
find_program(SOLVAREN_MINGW_DLLTOOL ${SOLVAREN_MINGW_TRIPLE}-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${SOLVAREN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
