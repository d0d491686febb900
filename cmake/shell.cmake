# The desktop shell's GTK 3 + WebKitGTK 4.1 side (src/shell/gtk/*.cpp, library qel_shell) and the
# program itself; what the shell decides without a display is qel_shell_base (shell_base.cmake).
include(GNUInstallDirs)

pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)

file(GLOB QEL_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_library(qel_shell STATIC ${QEL_SHELL_SOURCES})
target_link_libraries(qel_shell PUBLIC qel_shell_base PkgConfig::GTK PkgConfig::WEBKIT
  PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY)

add_executable(qel src/main.cpp)
target_link_libraries(qel PRIVATE qel_shell)

# Installation: the program, its desktop entry and its icon in the hicolor sizes; where the entry
# and the icons go, and the caches refreshed after, is install_desktop.cmake's work.
install(TARGETS qel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Only the sizes that are folders of the hicolor theme are looked up there; the others (20, 28,
# 40, 56, 80) are for the window and the tray, which take the compiled-in icons.
set(QEL_HICOLOR_SIZES 16 22 24 32 48 64 72 96 128 256 512)
install(CODE "
  set(QEL_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/qel.desktop.in\")
  set(QEL_ICON_DIR \"${CMAKE_SOURCE_DIR}/icons\")
  set(QEL_HICOLOR_SIZES \"${QEL_HICOLOR_SIZES}\")
  set(QEL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(QEL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(QEL_BINARY_DIR \"${CMAKE_BINARY_DIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_desktop.cmake)

# The desktop smoke test: registered once the test frame (tests.cmake) has been read.
function(qel_add_gui_tests)
  if(NOT QEL_TESTS)
    return()
  endif()
  # The whole program under a virtual display, a private session bus and a throwaway keyring;
  # the probe plays the tray host, the notification server and the user.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(qel_gui_probe ${CMAKE_SOURCE_DIR}/tests/gui/probe.cpp)
  target_link_libraries(qel_gui_probe PRIVATE PkgConfig::GTK PkgConfig::X11)
  add_executable(qel_gui_chooser ${CMAKE_SOURCE_DIR}/tests/gui/chooser.cpp)
  target_link_libraries(qel_gui_chooser PRIVATE qel_shell)
  add_test(NAME gui_smoke
    COMMAND ${CMAKE_SOURCE_DIR}/tests/gui/smoke.sh $<TARGET_FILE:qel>
      $<TARGET_FILE:qel_gui_probe> ${CMAKE_BINARY_DIR}/gui-smoke $<TARGET_FILE:qel_gui_chooser>)
  set_tests_properties(gui_smoke PROPERTIES LABELS gui TIMEOUT 240 RUN_SERIAL TRUE)
  # The installed icons sit where the icon theme looks.
  add_test(NAME install_icons COMMAND ${CMAKE_SOURCE_DIR}/tests/install/icons.sh ${CMAKE_BINARY_DIR})
  # An install into a throwaway home: the menu entry and its icon are found where the desktop
  # looks for a user's programs.
  add_executable(qel_desktop_lookup ${CMAKE_SOURCE_DIR}/tests/install/desktop_lookup.cpp)
  target_link_libraries(qel_desktop_lookup PRIVATE qel_shell_base PkgConfig::GTK)
  add_test(NAME install_desktop COMMAND ${CMAKE_SOURCE_DIR}/tests/install/desktop.sh
    ${CMAKE_BINARY_DIR} $<TARGET_FILE:qel_desktop_lookup>)
  # Both install from this build tree, which holds the install's manifest.
  set_tests_properties(install_icons install_desktop PROPERTIES LABELS integration
    RESOURCE_LOCK qel_install)

  # The shell's GTK ports on a virtual display of their own.
  # A private session bus lets the opener tests play the file manager there.
  find_program(QEL_XVFB_RUN xvfb-run)
  find_program(QEL_DBUS_SESSION dbus-run-session)
  file(GLOB QEL_GTK_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gtk/*.cpp)
  add_executable(qel_gtk_tests ${QEL_GTK_TEST_SOURCES})
  target_link_libraries(qel_gtk_tests PRIVATE qel_shell qel_test_support GTest::gtest)
  if(QEL_XVFB_RUN AND QEL_DBUS_SESSION)
    add_test(NAME gtk_ports COMMAND ${QEL_DBUS_SESSION} --
      ${CMAKE_COMMAND} -E env QEL_PRIVATE_BUS=1 ${QEL_XVFB_RUN} -a $<TARGET_FILE:qel_gtk_tests>)
    set_tests_properties(gtk_ports PROPERTIES LABELS gui TIMEOUT 120)
  elseif(QEL_XVFB_RUN)
    add_test(NAME gtk_ports COMMAND ${QEL_XVFB_RUN} -a $<TARGET_FILE:qel_gtk_tests>)
    set_tests_properties(gtk_ports PROPERTIES LABELS gui TIMEOUT 120)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qel_add_gui_tests)
