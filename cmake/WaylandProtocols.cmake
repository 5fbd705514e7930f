# Wayland client code for the protocols that the program and its tests speak, generated at build
# time by wayland-scanner from the XML that Debian's packages install; no protocol file is kept
# in the repository. xdg-shell comes with wayland-protocols; the layer-shell and virtual-pointer
# protocols come with the package of the Rust crate that carries the wlroots protocols (today
# librust-wayland-protocols-dev), found under /usr/share/cargo/registry whatever its version.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
  find_program(WAYLAND_SCANNER wayland-scanner)
endif()
if(NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-scanner is missing: install libwayland-bin")
endif()
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "the Wayland protocols are missing: install wayland-protocols")
endif()

# The newest version of the crate's folder, if there are several.
file(GLOB _wlr_dirs LIST_DIRECTORIES true
     /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
list(SORT _wlr_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _wlr_dirs 0 WLR_PROTOCOLS_DIR)
if(NOT WLR_PROTOCOLS_DIR OR NOT EXISTS ${WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml)
  message(FATAL_ERROR "the layer-shell protocol is missing: install librust-wayland-protocols-dev")
endif()

# mizuvane_wayland_protocol(TARGET XML): adds the client header <name>-client-protocol.h and the
# code of protocol XML to TARGET, generated in the folder of the calling CMakeLists.txt, which
# goes on TARGET's include path. Call it from the folder that defines TARGET.
function(mizuvane_wayland_protocol target xml)
  get_filename_component(_name ${xml} NAME_WE)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
  set(_header ${_dir}/${_name}-client-protocol.h)
  set(_code ${_dir}/${_name}-protocol.c)
  add_custom_command(
    OUTPUT ${_header} ${_code}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${_header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${_code}
    DEPENDS ${xml}
    COMMENT "Generating the Wayland client code of ${_name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_header} ${_code})
  target_include_directories(${target} PRIVATE ${_dir})
  target_link_libraries(${target} PRIVATE PkgConfig::WAYLAND_CLIENT)
endfunction()
