# The desktop shell (GTK 3 + WebKitGTK 4.1) and the program itself.
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)

file(GLOB_RECURSE QEL_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/*.cpp)
if(QEL_SHELL_SOURCES)
  add_library(qel_shell STATIC ${QEL_SHELL_SOURCES})
  target_link_libraries(qel_shell PUBLIC qel_core PkgConfig::GTK PkgConfig::WEBKIT
    PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY)
  set(QEL_SHELL_LIB qel_shell)
endif()

add_executable(qel src/main.cpp)
target_link_libraries(qel PRIVATE qel_core ${QEL_SHELL_LIB})
install(TARGETS qel RUNTIME DESTINATION bin)
