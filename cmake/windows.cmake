# quill.exe: the program on the Windows console and Windows' files, with the
# command line of every display host. Built by make windows with the MinGW-w64
# toolchain; make dist-windows zips it with the README and the licence.
add_library(quill_options STATIC src/main/options.cpp src/main/command_line.cpp src/main/manual_page.cpp)
target_link_libraries(quill_options PUBLIC quill_pc quill_host_text)
target_compile_definitions(quill_options PRIVATE QUILL_VERSION="${PROJECT_VERSION}")

add_executable(quill src/main/quill_windows.cpp src/main/display_main.cpp)
target_link_libraries(quill PRIVATE quill_program quill_windows quill_options)

# make dist-windows: quill.exe with the README and the licence in a zip.
set(QUILL_DIST_DIR ${CMAKE_BINARY_DIR}/dist/quill-${PROJECT_VERSION}-windows-x86_64)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
set(QUILL_DIST_ZIP ${CMAKE_BINARY_DIR}/quill-${PROJECT_VERSION}-windows-x86_64.zip)
add_custom_command(OUTPUT ${QUILL_DIST_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUILL_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILL_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quill> ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
          ${QUILL_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QUILL_DIST_ZIP} --format=zip quill-${PROJECT_VERSION}-windows-x86_64
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/dist
  DEPENDS quill ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing ${QUILL_DIST_ZIP}")
add_custom_target(dist DEPENDS ${QUILL_DIST_ZIP})
