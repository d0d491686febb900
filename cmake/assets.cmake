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

# The page's fonts with their licence texts, from the npm packages pinned in package-lock.json
# (scripts/install-deps installs them); served under schrift/.
set(QEL_FONT_DIR ${CMAKE_SOURCE_DIR}/node_modules)
set(QEL_FONT_ASSETS
  /schrift/inter-latin-opsz-normal.woff2 @fontsource-variable/inter/files/inter-latin-opsz-normal.woff2
  /schrift/inter-latin-ext-opsz-normal.woff2 @fontsource-variable/inter/files/inter-latin-ext-opsz-normal.woff2
  /schrift/OFL-inter.txt @fontsource-variable/inter/LICENSE
  /schrift/jost-latin-600-normal.woff2 @fontsource/jost/files/jost-latin-600-normal.woff2
  /schrift/OFL-jost.txt @fontsource/jost/LICENSE)
set(QEL_FONT_ARGS)
set(QEL_FONT_FILES)
list(LENGTH QEL_FONT_ASSETS QEL_FONT_COUNT)
math(EXPR QEL_FONT_LAST "${QEL_FONT_COUNT} - 1")
foreach(i RANGE 0 ${QEL_FONT_LAST} 2)
  math(EXPR j "${i} + 1")
  list(GET QEL_FONT_ASSETS ${i} key)
  list(GET QEL_FONT_ASSETS ${j} file)
  set(file ${QEL_FONT_DIR}/${file})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: run scripts/install-deps (npm ci) first")
  endif()
  list(APPEND QEL_FONT_ARGS --as ${key} ${file})
  list(APPEND QEL_FONT_FILES ${file})
endforeach()

add_custom_command(
  OUTPUT ${QEL_GENERATED_DIR}/page_assets.cpp
  COMMAND qel_pack_assets --out ${QEL_GENERATED_DIR}/page_assets.cpp
    --root ${CMAKE_SOURCE_DIR}/ui --table page_assets
    --text page_bridge_script ${QEL_BRIDGE_SCRIPT} ${QEL_FONT_ARGS} ${QEL_UI_FILES}
  DEPENDS qel_pack_assets ${QEL_UI_FILES} ${QEL_FONT_FILES} ${QEL_BRIDGE_SCRIPT}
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
