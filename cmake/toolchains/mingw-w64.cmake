# Cross-build for 64-bit Windows with Debian's mingw-w64 (the posix thread model: std::thread).
# The libraries come from scripts/build-windows-deps.sh; pass its prefix as SAVERLOOM_WINDEPS
# (or set it in the environment). Programs built here run under Wine (scripts/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SAVERLOOM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SAVERLOOM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SAVERLOOM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SAVERLOOM_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${SAVERLOOM_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${SAVERLOOM_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT SAVERLOOM_WINDEPS AND DEFINED ENV{SAVERLOOM_WINDEPS})
  set(SAVERLOOM_WINDEPS $ENV{SAVERLOOM_WINDEPS})
endif()
set(SAVERLOOM_WINDEPS "${SAVERLOOM_WINDEPS}" CACHE PATH "Prefix of the cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SAVERLOOM_WINDEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${SAVERLOOM_MINGW_TRIPLE} ${SAVERLOOM_WINDEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the prefix's .pc files only, with their static link lines.
set(ENV{PKG_CONFIG_LIBDIR} "${SAVERLOOM_WINDEPS}/lib/pkgconfig:${SAVERLOOM_WINDEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# Our own main() everywhere: SDL's is not linked.
set(CMAKE_CXX_FLAGS_INIT "-DSDL_MAIN_HANDLED")
set(CMAKE_C_FLAGS_INIT "-DSDL_MAIN_HANDLED")

# One static executable: no mingw runtime DLLs to ship beside the saver.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

get_filename_component(_saverloom_source ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_saverloom_source}/scripts/wine-run.sh)
