# Part of `cmake --install` (shell.cmake): the desktop entry and the icons, in the folders where
# the desktop looks for them, with the installed program's full path in the entry.
#
# An install inside the home folder is that user's program (scripts/run installs into
# $XDG_DATA_HOME/qel): its entry goes into $XDG_DATA_HOME/applications and its icons into
# $XDG_DATA_HOME/icons/hicolor ($XDG_DATA_HOME is ~/.local/share when unset or not absolute),
# the folders that menus and the icon theme search for a user's programs. Any other prefix
# (/usr, /usr/local) keeps them in <prefix>/share. Then the desktop's caches are refreshed when
# their tools are there, except in a staged install (DESTDIR), whose packager does that.
#
# Set before it is included: QEL_DESKTOP_TEMPLATE, QEL_ICON_DIR, QEL_HICOLOR_SIZES, QEL_BINDIR,
# QEL_DATADIR, QEL_BINARY_DIR.

# True when `path` is `folder` or lies inside it.
function(qel_inside path folder out)
  set(${out} FALSE PARENT_SCOPE)
  if(folder STREQUAL "" OR NOT IS_ABSOLUTE "${folder}")
    return()
  endif()
  cmake_path(IS_PREFIX folder "${path}" NORMALIZE inside)
  set(${out} ${inside} PARENT_SCOPE)
endfunction()

set(qel_prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(ABSOLUTE_PATH qel_prefix NORMALIZE)

set(qel_home "$ENV{HOME}")
set(qel_data_home "$ENV{XDG_DATA_HOME}")
if(NOT IS_ABSOLUTE "${qel_data_home}")
  set(qel_data_home "")
  if(IS_ABSOLUTE "${qel_home}")
    set(qel_data_home "${qel_home}/.local/share")
  endif()
endif()
if(qel_home STREQUAL "/")
  set(qel_home "")  # a home of / would make every prefix a user's own
endif()
qel_inside("${qel_prefix}" "${qel_home}" in_home)
qel_inside("${qel_prefix}" "${qel_data_home}" in_data_home)
if((in_home OR in_data_home) AND NOT qel_data_home STREQUAL "")
  set(qel_data "${qel_data_home}")
elseif(IS_ABSOLUTE "${QEL_DATADIR}")
  set(qel_data "${QEL_DATADIR}")
else()
  set(qel_data "${qel_prefix}/${QEL_DATADIR}")
endif()
cmake_path(NORMAL_PATH qel_data)
string(REGEX REPLACE "/$" "" qel_data "${qel_data}")

# Exec names the program by its full path, quoted as the desktop entry format wants it: '"',
# '`', '$' and '\' escaped and '%' doubled inside the quotes, the backslashes then escaped once
# more for the file's string rules.
if(IS_ABSOLUTE "${QEL_BINDIR}")
  set(QEL_EXEC_PATH "${QEL_BINDIR}/qel")
else()
  set(QEL_EXEC_PATH "${qel_prefix}/${QEL_BINDIR}/qel")
endif()
foreach(ch "\\" "\"" "`" "$")
  string(REPLACE "${ch}" "\\${ch}" QEL_EXEC_PATH "${QEL_EXEC_PATH}")
endforeach()
string(REPLACE "\\" "\\\\" QEL_EXEC_PATH "${QEL_EXEC_PATH}")
string(REPLACE "%" "%%" QEL_EXEC_PATH "${QEL_EXEC_PATH}")
# Made in a folder of this destination's own, so that installs elsewhere at the same time do not
# share the file.
string(MD5 qel_staging "$ENV{DESTDIR}${qel_data}")
set(qel_entry "${QEL_BINARY_DIR}/install/${qel_staging}/qel.desktop")
configure_file("${QEL_DESKTOP_TEMPLATE}" "${qel_entry}" @ONLY)

# file(INSTALL) puts DESTDIR in front of these folders and lists the files in the manifest.
file(INSTALL "${qel_entry}" DESTINATION "${qel_data}/applications")
foreach(size ${QEL_HICOLOR_SIZES})
  file(INSTALL "${QEL_ICON_DIR}/qel-${size}.png"
    DESTINATION "${qel_data}/icons/hicolor/${size}x${size}/apps" RENAME qel.png)
endforeach()

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
find_program(qel_update_desktop update-desktop-database)
if(qel_update_desktop)
  execute_process(COMMAND "${qel_update_desktop}" -q "${qel_data}/applications")
endif()
# An icon cache is brought up to date where the theme folder has one or its index; elsewhere the
# icon theme reads the folders themselves, and a new cache there would go stale when another
# program adds its icons without one.
set(qel_hicolor "${qel_data}/icons/hicolor")
find_program(qel_update_icons gtk-update-icon-cache)
if(qel_update_icons AND (EXISTS "${qel_hicolor}/icon-theme.cache"
                         OR EXISTS "${qel_hicolor}/index.theme"))
  execute_process(COMMAND "${qel_update_icons}" -q -t -f "${qel_hicolor}")
endif()
