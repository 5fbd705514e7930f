# Wayland code for the protocols that the program and its tests speak, generated at build time
# by wayland-scanner from the XML that the system's packages install; no protocol file is kept
# in the repository. xdg-shell comes with wayland-protocols. The wlroots protocols (the layer
# shell, the virtual pointer) are looked for where distributions put them:
#   - the folder that MIZUVANE_WLR_PROTOCOLS_DIR names, alone, when it is set;
#   - else the wlr-protocols package (its pkg-config file's pkgdatadir);
#   - else a Rust crate that carries them under /usr/share/cargo/registry, newest version first:
#     wayland-protocols-wlr (librust-wayland-protocols-wlr-dev), then the older
#     wayland-protocols (librust-wayland-protocols-dev).
# Where none has them, WLR_LAYER_SHELL_XML is empty: the program is built without the layer
# shell, and shows a full-screen window on every compositor.
#
# Sets WAYLAND_SCANNER, WAYLAND_PROTOCOLS_DIR, WLR_LAYER_SHELL_XML and WLR_VIRTUAL_POINTER_XML
# (each empty when missing) in the including folder, which may include it more than once.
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

set(MIZUVANE_WLR_PROTOCOLS_DIR "" CACHE PATH
    "Folder of the wlroots protocols' XML (directly or in unstable/); when set, the only place looked in")

set(_wlr_places)
if(MIZUVANE_WLR_PROTOCOLS_DIR)
  list(APPEND _wlr_places ${MIZUVANE_WLR_PROTOCOLS_DIR} ${MIZUVANE_WLR_PROTOCOLS_DIR}/unstable)
else()
  pkg_get_variable(_wlr_pkgdatadir wlr-protocols pkgdatadir)
  if(_wlr_pkgdatadir)
    list(APPEND _wlr_places ${_wlr_pkgdatadir}/unstable)
  endif()
  foreach(_crate wayland-protocols-wlr-[0-9]* wayland-protocols-[0-9]*)
    file(GLOB _crate_dirs LIST_DIRECTORIES true /usr/share/cargo/registry/${_crate})
    list(SORT _crate_dirs COMPARE NATURAL ORDER DESCENDING)
    foreach(_dir IN LISTS _crate_dirs)
      list(APPEND _wlr_places ${_dir}/wlr-protocols/unstable)
    endforeach()
  endforeach()
endif()

set(WLR_LAYER_SHELL_XML "")
set(WLR_VIRTUAL_POINTER_XML "")
foreach(_place IN LISTS _wlr_places)
  if(EXISTS ${_place}/wlr-layer-shell-unstable-v1.xml)
    set(WLR_LAYER_SHELL_XML ${_place}/wlr-layer-shell-unstable-v1.xml)
    if(EXISTS ${_place}/wlr-virtual-pointer-unstable-v1.xml)
      set(WLR_VIRTUAL_POINTER_XML ${_place}/wlr-virtual-pointer-unstable-v1.xml)
    endif()
    break()
  endif()
endforeach()

# Said once a configure, however many folders include this file.
get_property(_wlr_told GLOBAL PROPERTY MIZUVANE_WLR_TOLD)
if(NOT _wlr_told)
  set_property(GLOBAL PROPERTY MIZUVANE_WLR_TOLD TRUE)
  if(WLR_LAYER_SHELL_XML)
    message(STATUS "Wayland: the layer shell from ${WLR_LAYER_SHELL_XML}")
  elseif(MIZUVANE_WLR_PROTOCOLS_DIR)
    message(STATUS "Wayland: no wlr-layer-shell-unstable-v1.xml in MIZUVANE_WLR_PROTOCOLS_DIR "
                   "(${MIZUVANE_WLR_PROTOCOLS_DIR}): building without the layer shell, "
                   "a full-screen window on every compositor")
  else()
    message(STATUS "Wayland: no wlroots protocols' XML (wlr-protocols, or the Rust crate "
                   "wayland-protocols-wlr or wayland-protocols under /usr/share/cargo/registry; "
                   "or set MIZUVANE_WLR_PROTOCOLS_DIR): building without the layer shell, "
                   "a full-screen window on every compositor")
  endif()
endif()

# mizuvane_wayland_protocol(TARGET XML [SERVER]): adds the client header
# <name>-client-protocol.h and the code of protocol XML to TARGET, generated in the folder of
# the calling CMakeLists.txt, which goes on TARGET's include path. With SERVER, the server
# header <name>-server-protocol.h alone: the interfaces' code is the client's, which TARGET
# links (two copies would clash). Call it from the folder that defines TARGET.
function(mizuvane_wayland_protocol target xml)
  get_filename_component(_name ${xml} NAME_WE)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
  if("SERVER" IN_LIST ARGN)
    set(_header ${_dir}/${_name}-server-protocol.h)
    add_custom_command(
      OUTPUT ${_header}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${WAYLAND_SCANNER} server-header ${xml} ${_header}
      DEPENDS ${xml}
      COMMENT "Generating the Wayland server header of ${_name}"
      VERBATIM)
    target_sources(${target} PRIVATE ${_header})
    target_include_directories(${target} PRIVATE ${_dir})
    return()
  endif()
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
