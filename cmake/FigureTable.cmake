# Derives the figure table (generated/figure_table.cpp) from the card art in resources/cards.
# The generator is a host program; a cross build compiles it natively as a sub-build first.
file(GLOB CARD_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/cards/*.txt)
set(FIGURE_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/figure_table.cpp)

if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(_native ${CMAKE_BINARY_DIR}/native-cardgen)
  ExternalProject_Add(native_cardgen
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/cardgen
    BINARY_DIR ${_native}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_native}/cardgen)
  set(_cardgen ${_native}/cardgen)
  set(_cardgen_target native_cardgen ${_native}/cardgen)
else()
  add_subdirectory(tools/cardgen)
  set(_cardgen $<TARGET_FILE:cardgen>)
  set(_cardgen_target cardgen)
endif()

add_custom_command(
  OUTPUT ${FIGURE_TABLE_CPP}
  COMMAND ${_cardgen} ${PROJECT_SOURCE_DIR}/resources/cards ${FIGURE_TABLE_CPP}
  DEPENDS ${_cardgen_target} ${CARD_FILES}
  COMMENT "Deriving the figure table from the card art"
  VERBATIM)
