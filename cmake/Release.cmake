# The Windows release: the version that the resources carry, a build that gives the same bytes
# from the same commit in any folder, and the zip that CPack makes:
#   cmake --build --preset windows --target package
# gives mizuvane-<version>-windows-x64.zip in the build folder.

# The one version, from project(), as Windows writes it: four numbers.
set(MIZUVANE_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(resources/version.h.in ${_generated}/version.h @ONLY)
configure_file(resources/mizuvane.manifest.in ${_generated}/mizuvane.manifest @ONLY)
target_include_directories(mizuvane PRIVATE ${_generated})
set_property(SOURCE resources/mizuvane.rc APPEND PROPERTY OBJECT_DEPENDS
             ${_generated}/version.h ${_generated}/mizuvane.manifest)

# Same bytes from any folder: no build paths in the code, no link time stamp. The link map says
# what the toolchain's libraries put into the program (THIRD-PARTY-NOTICES.txt is checked
# against it).
foreach(_target mizuvane animation)
  target_compile_options(${_target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                         -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endforeach()
target_link_options(mizuvane PRIVATE -Wl,--no-insert-timestamp
                    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/mizuvane.map)

# The files beside the program: Windows line ends for a Windows user's editor.
set(_release ${CMAKE_CURRENT_BINARY_DIR}/release)
configure_file(release/README.txt.in ${_release}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE ${_release}/LICENSE @ONLY NEWLINE_STYLE CRLF)
configure_file(release/THIRD-PARTY-NOTICES.txt ${_release}/THIRD-PARTY-NOTICES.txt @ONLY
               NEWLINE_STYLE CRLF)
add_custom_command(
  OUTPUT ${_release}/SHA256SUMS
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:mizuvane> -DOUT=${_release}/SHA256SUMS
          -P ${PROJECT_SOURCE_DIR}/cmake/Sha256Sums.cmake
  DEPENDS mizuvane ${PROJECT_SOURCE_DIR}/cmake/Sha256Sums.cmake
  COMMENT "Checksum of mizuvane.scr")
add_custom_target(release_files ALL DEPENDS ${_release}/SHA256SUMS)

install(TARGETS mizuvane RUNTIME DESTINATION .)
install(FILES ${_release}/README.txt ${_release}/LICENSE ${_release}/THIRD-PARTY-NOTICES.txt
              ${_release}/SHA256SUMS DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME mizuvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME mizuvane-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The same zip from the same commit: fixed order and times (see ReleaseZip.cmake).
set(CPACK_MIZUVANE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ReleaseZip.cmake)
include(CPack)
