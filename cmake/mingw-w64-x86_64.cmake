# Cross build for 64-bit Windows with Debian's mingw-w64 (the -posix thread model,
# which std::thread and std::mutex need):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Tests run through wine when it is installed (ctest uses it as the emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SYLVORA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SYLVORA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SYLVORA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SYLVORA_MINGW_PREFIX}-windres)

# Libraries and headers come from the target's root only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SYLVORA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(SYLVORA_WINE wine)
    if(SYLVORA_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${SYLVORA_WINE})
    endif()
endif()

# The window needs a Qt built for this target (scripts/qt-mingw.sh makes one):
#   -DSYLVORA_QT_MINGW=PREFIX (or the environment variable of that name)
# adds its prefix to the places packages are found, with Debian's host tools (moc, uic,
# rcc of the same version) for the steps that run on the build machine.
if(NOT SYLVORA_QT_MINGW AND DEFINED ENV{SYLVORA_QT_MINGW})
    set(SYLVORA_QT_MINGW $ENV{SYLVORA_QT_MINGW})
endif()
if(SYLVORA_QT_MINGW)
    list(APPEND CMAKE_FIND_ROOT_PATH ${SYLVORA_QT_MINGW})
    list(APPEND CMAKE_PREFIX_PATH ${SYLVORA_QT_MINGW})
    set(QT_HOST_PATH /usr CACHE PATH "Qt host tools")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt host tools' CMake files")
    # Passed on to try_compile projects, which read the toolchain file again.
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SYLVORA_QT_MINGW)
endif()

# The vector layers link zlib and expat built for this target (scripts/vector-mingw.sh
# makes them): -DSYLVORA_VECTOR_MINGW=PREFIX (or the environment variable of that name).
if(NOT SYLVORA_VECTOR_MINGW AND DEFINED ENV{SYLVORA_VECTOR_MINGW})
    set(SYLVORA_VECTOR_MINGW $ENV{SYLVORA_VECTOR_MINGW})
endif()
if(SYLVORA_VECTOR_MINGW)
    list(APPEND CMAKE_FIND_ROOT_PATH ${SYLVORA_VECTOR_MINGW})
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SYLVORA_VECTOR_MINGW)
endif()
