# The layers as libraries, one a folder of src: the machine, the program
# written against it, and the hosts. The editor's build and the fuzzers'
# (fuzz/, a project of its own) both include this file, so that a source
# file is named here once.
#
# Every header is reached from src ("pc/machine.h", "host/posix/..."); which
# layer may include which is checked by the test layers.includes
# (tests/layers/check_includes.sh).
set(QUILL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../src)

find_package(PkgConfig REQUIRED)
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)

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

# The hosts.
file(GLOB POSIX_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/host/posix/*.cpp)
add_library(quill_posix STATIC ${POSIX_SOURCES} ${QUILL_SOURCE_ROOT}/pc/machine.h)
target_link_libraries(quill_posix PUBLIC quill_pc)

# What every display host shares: the pump, the main path.
file(GLOB DISPLAY_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/host/display/*.cpp)
add_library(quill_display STATIC ${DISPLAY_SOURCES} ${QUILL_SOURCE_ROOT}/pc/machine.h)
target_link_libraries(quill_display PUBLIC quill_program quill_posix)

file(GLOB TERMINAL_SOURCES CONFIGURE_DEPENDS ${QUILL_SOURCE_ROOT}/host/terminal/*.cpp)
add_library(quill_terminal STATIC ${TERMINAL_SOURCES} ${QUILL_SOURCE_ROOT}/pc/machine.h)
target_link_libraries(quill_terminal PUBLIC quill_display quill_pc PkgConfig::NCURSESW)
