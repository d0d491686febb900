# What the shell decides without a display (src/shell/*.cpp, library qel_shell_base): the page's
# files and icons compiled in, their lookup and serving, the configuration and policy, the page
# channel's texts, window placement, single instance, autostart entry, tray menu. It needs no
# GTK, so the sanitizer tree tests it too and the test host serves the same page.
include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)

file(GLOB QEL_SHELL_BASE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_library(qel_shell_base STATIC ${QEL_SHELL_BASE_SOURCES} ${QEL_GENERATED_ASSET_SOURCES})
target_link_libraries(qel_shell_base PUBLIC qel_commands PkgConfig::BROTLI)
