# What the Windows build finds its own way: libsodium, libarchive and the runtime the programs
# need beside them. Their targets take the names the Linux build's pkg-config gives them, so the
# folders' CMakeLists.txt read the same on both.
find_path(DORVAN_SODIUM_INCLUDE sodium.h REQUIRED)
find_library(DORVAN_SODIUM_LIBRARY NAMES sodium libsodium REQUIRED)
add_library(PkgConfig::SODIUM INTERFACE IMPORTED)
target_include_directories(PkgConfig::SODIUM INTERFACE ${DORVAN_SODIUM_INCLUDE})
target_link_libraries(PkgConfig::SODIUM INTERFACE ${DORVAN_SODIUM_LIBRARY})

find_path(DORVAN_ARCHIVE_INCLUDE archive.h REQUIRED)
find_library(DORVAN_ARCHIVE_LIBRARY NAMES archive libarchive REQUIRED)
add_library(PkgConfig::ARCHIVE INTERFACE IMPORTED)
target_include_directories(PkgConfig::ARCHIVE INTERFACE ${DORVAN_ARCHIVE_INCLUDE})
target_link_libraries(PkgConfig::ARCHIVE INTERFACE ${DORVAN_ARCHIVE_LIBRARY})

# Windows finds fonts through its own font database: nothing to warm up.
add_library(PkgConfig::FONTCONFIG INTERFACE IMPORTED)

# Unicode entry points (the W functions) throughout, Windows 10's API level, and no min/max
# macros from windows.h.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
                        WINVER=0x0A00)
# What the mingw linker offers of Debian's hardening: the stack protector (libssp), and ASLR with
# high entropy, NX and a relocation table, which it sets by default but which are spelled out so
# a change of defaults cannot drop them.
option(DORVAN_WINDOWS_HARDENING "Stack protector and fortified calls on Windows" ON)
if(DORVAN_WINDOWS_HARDENING)
  add_compile_options(-fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-fstack-protector-strong)
endif()
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)

# The DLLs a program needs beside it, from the libraries' cache and the compiler's runtime.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE dorvan_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(dorvan_gcc_runtime_dir ${dorvan_libstdcxx} DIRECTORY)
set(DORVAN_WINDOWS_RUNTIME_DIRS ${dorvan_gcc_runtime_dir} ${DORVAN_WINDOWS_DLL_DIRS})
