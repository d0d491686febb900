# The page's files (ui/) and the program icons (icons/qel-<N>.png), packed into the program as
# Brotli streams by a small build tool. The generated sources join qel_shell_base, which needs
# no GTK, so a test host can serve the same page.
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

add_executable(qel_pack_assets src/shell/tools/pack_assets.cpp)
target_link_libraries(qel_pack_assets PRIVATE PkgConfig::BROTLIENC)

set(QEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# Every file below ui/ except hidden ones (names starting with a dot).
file(GLOB_RECURSE QEL_UI_RELATIVE RELATIVE ${CMAKE_SOURCE_DIR}/ui CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*)
list(FILTER QEL_UI_RELATIVE EXCLUDE REGEX "(^|/)\\.")
list(TRANSFORM QEL_UI_RELATIVE PREPEND ${CMAKE_SOURCE_DIR}/ui/ OUTPUT_VARIABLE QEL_UI_FILES)
set(QEL_BRIDGE_SCRIPT ${CMAKE_SOURCE_DIR}/src/shell/page_bridge.js)

add_custom_command(
  OUTPUT ${QEL_GENERATED_DIR}/page_assets.cpp
  COMMAND qel_pack_assets --out ${QEL_GENERATED_DIR}/page_assets.cpp
    --root ${CMAKE_SOURCE_DIR}/ui --table page_assets
    --text page_bridge_script ${QEL_BRIDGE_SCRIPT} ${QEL_UI_FILES}
  DEPENDS qel_pack_assets ${QEL_UI_FILES} ${QEL_BRIDGE_SCRIPT}
  COMMENT "Packing the page's files"
  VERBATIM)

file(GLOB QEL_ICON_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/icons/qel-*.png)
add_custom_command(
  OUTPUT ${QEL_GENERATED_DIR}/program_icons.cpp
  COMMAND qel_pack_assets --out ${QEL_GENERATED_DIR}/program_icons.cpp
    --root ${CMAKE_SOURCE_DIR}/icons --table program_icons ${QEL_ICON_FILES}
  DEPENDS qel_pack_assets ${QEL_ICON_FILES}
  COMMENT "Packing the program icons"
  VERBATIM)

set(QEL_GENERATED_ASSET_SOURCES
  ${QEL_GENERATED_DIR}/page_assets.cpp ${QEL_GENERATED_DIR}/program_icons.cpp)
