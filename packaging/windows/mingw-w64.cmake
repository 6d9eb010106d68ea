# CMake toolchain for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread needs). The static libraries come from packaging/windows/libs.sh; their
# pkg-config files are found through PKG_CONFIG_LIBDIR, which build.sh sets, and are read
# with --static so that each library brings the Windows libraries it needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZOX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZOX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOX_MINGW}-windres)
set(CMAKE_AR ${ZOX_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZOX_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${ZOX_MINGW}-strip CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${ZOX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The libraries of libs.sh are outside the sysroot: pkg-config names their folders.
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(PKG_CONFIG_ARGN --static)
# Tests of a cross build run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "")
# Everything linked in (the C and C++ runtimes too), so each program is one file; no link
# time in the files, and no path of the build machine in the objects, so that the same
# commit gives the same bytes.
get_filename_component(_zox_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${_zox_root}=/zox")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${_zox_root}=/zox")
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
endforeach()
