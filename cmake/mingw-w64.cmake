# Cross-builds the launcher for 64-bit Windows with Debian's mingw-w64 (posix threads), against
# the libraries scripts/windows-deps built from Debian's sources into its cache.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{DORVAN_WINDOWS_CACHE})
  set(dorvan_windows_cache "$ENV{DORVAN_WINDOWS_CACHE}")
else()
  set(dorvan_windows_cache /var/cache/dorvan/windows-deps)
endif()
include(${dorvan_windows_cache}/dorvan-windows-deps.cmake OPTIONAL RESULT_VARIABLE deps_file)
if(NOT deps_file)
  message(FATAL_ERROR "The Windows libraries are not built: run scripts/windows-deps "
                      "(it writes ${dorvan_windows_cache}/dorvan-windows-deps.cmake)")
endif()

# Headers and libraries come only from the Windows roots; programs (moc, rcc, windres) from the
# build machine; packages first from the Windows roots, so no Linux library's config is taken.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${DORVAN_WINDOWS_DEPS_ROOTS})
set(CMAKE_PREFIX_PATH ${DORVAN_WINDOWS_DEPS_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Qt's build tools are the build machine's own Qt 6 of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Tests run under Wine, through a wrapper that gives them the libraries' folders and a prefix.
get_filename_component(dorvan_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${dorvan_source_dir}/scripts/windows/wine-run)
