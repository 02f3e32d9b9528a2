# The layers as libraries, one a folder of src: the machine, the program
# written against it, and the hosts. The editor's build and the fuzzers'
# (fuzz/, a project of its own) both include this file, so that a source
# file is named here once.
#
# Every header is reached from src ("pc/machine.h", "host/posix/..."); which
# layer may include which is checked by the test layers.includes
# (tests/layers/check_includes.sh).
set(QUILL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../src)

# The machine: the PC as the program sees it.
file(GLOB PC_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/pc/*.cpp)
add_library(quill_pc STATIC ${PC_SOURCES})
target_include_directories(quill_pc PUBLIC ${QUILL_SOURCE_ROOT})

# The program, written against the machine only.
file(GLOB PROGRAM_SOURCES CONFIGURE_DEPENDS
  ${QUILL_SOURCE_ROOT}/app/*.cpp ${QUILL_SOURCE_ROOT}/edit/*.cpp ${QUILL_SOURCE_ROOT}/screen/*.cpp
  ${QUILL_SOURCE_ROOT}/mouse/*.cpp ${QUILL_SOURCE_ROOT}/dos/*.cpp)
add_library(quill_program STATIC ${PROGRAM_SOURCES} ${QUILL_SOURCE_ROOT}/pc/machine.h)
target_link_libraries(quill_program PUBLIC quill_pc)

# The hosts. The text path (src/text: code pages, the run's encoding, the
# files' lines, encoded files and names) is every host's; so is what of
# host/posix is no POSIX's own. The Windows hosts share them as
# quill_host_text, POSIX has them in quill_posix.
file(GLOB TEXT_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/text/*.cpp)
set(HOST_TEXT_SOURCES dos_name_match.cpp dos_time.cpp four_dos_setting.cpp name_list.cpp temporary_names.cpp)
list(TRANSFORM HOST_TEXT_SOURCES PREPEND ${QUILL_SOURCE_ROOT}/host/posix/)
if(WIN32)
  # With the directory read the Windows way, and the code pages from
  # Windows' converter instead of the C library's.
  list(FILTER TEXT_SOURCES EXCLUDE REGEX "/code_page_iconv\\.cpp$")
  add_library(quill_host_text STATIC ${TEXT_SOURCES} ${HOST_TEXT_SOURCES}
              ${QUILL_SOURCE_ROOT}/host/windows/code_page_converter.cpp
              ${QUILL_SOURCE_ROOT}/host/windows/directory_names.cpp
              ${QUILL_SOURCE_ROOT}/host/windows/wide_text.cpp
              ${QUILL_SOURCE_ROOT}/pc/machine.h)
  target_link_libraries(quill_host_text PUBLIC quill_pc)
  # MinGW's localtime_r.
  target_compile_definitions(quill_host_text PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS)
  file(GLOB WINDOWS_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/host/windows/*.cpp)
  list(FILTER WINDOWS_SOURCES EXCLUDE REGEX "/(code_page_converter|directory_names|wide_text)\\.cpp$")
  file(GLOB DISPLAY_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/host/display/*.cpp)
  add_library(quill_display STATIC ${DISPLAY_SOURCES} ${QUILL_SOURCE_ROOT}/pc/machine.h)
  target_link_libraries(quill_display PUBLIC quill_program quill_host_text)
  add_library(quill_windows STATIC ${WINDOWS_SOURCES} ${QUILL_SOURCE_ROOT}/pc/machine.h)
  target_link_libraries(quill_windows PUBLIC quill_display quill_host_text quill_pc)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)

file(GLOB POSIX_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/host/posix/*.cpp)
add_library(quill_posix STATIC ${POSIX_SOURCES} ${TEXT_SOURCES} ${QUILL_SOURCE_ROOT}/pc/machine.h)
# The save writes the new file and hashes the old one on threads of their own.
find_package(Threads REQUIRED)
target_link_libraries(quill_posix PUBLIC quill_pc Threads::Threads)

# What every display host shares: the pump, the main path.
file(GLOB DISPLAY_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/host/display/*.cpp)
add_library(quill_display STATIC ${DISPLAY_SOURCES} ${QUILL_SOURCE_ROOT}/pc/machine.h)
target_link_libraries(quill_display PUBLIC quill_program quill_posix)

file(GLOB TERMINAL_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/host/terminal/*.cpp)
add_library(quill_terminal STATIC ${TERMINAL_SOURCES} ${QUILL_SOURCE_ROOT}/pc/machine.h)
target_link_libraries(quill_terminal PUBLIC quill_display quill_pc PkgConfig::NCURSESW)
