#!/usr/bin/env bash
# Installs the program the way scripts/run does, into $XDG_DATA_HOME/qel of a throwaway home, and
# checks that the desktop finds it there: GIO finds "qel.desktop" in $XDG_DATA_HOME/applications
# with the installed program in Exec, its icon and that of the start-at-login entry resolve in
# the icon theme, and desktop-file-validate accepts both entries.
#
# Usage: tests/install/desktop.sh BUILD_DIR LOOKUP_PROGRAM
set -euo pipefail

build=$(realpath "$1")
lookup=$2
validate=$(command -v desktop-file-validate) ||
  { echo "FAIL: desktop-file-validate is missing (desktop-file-utils; scripts/install-deps)"; exit 1; }

home=$(mktemp -d "${TMPDIR:-/tmp}/qel-home-XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
unset XDG_DATA_DIRS  # the system's folders only: the hicolor theme's index comes from there
prefix=$XDG_DATA_HOME/qel
cmake --install "$build" --prefix "$prefix" >/dev/null

entry=$XDG_DATA_HOME/applications/qel.desktop
[ -x "$prefix/bin/qel" ] || { echo "FAIL: no program at $prefix/bin/qel"; exit 1; }
[ -f "$entry" ] || { echo "FAIL: no desktop entry at $entry"; exit 1; }
if [ -e "$prefix/share" ]; then
  echo "FAIL: $prefix/share holds files no desktop looks at:"; find "$prefix/share" -type f
  exit 1
fi

mkdir -p "$XDG_CONFIG_HOME/autostart"
autostart=$XDG_CONFIG_HOME/autostart/qel.desktop
status=0
"$lookup" "$prefix/bin/qel" "$XDG_DATA_HOME" "$autostart" || status=1
for file in "$entry" "$autostart"; do
  echo "desktop-file-validate $file"
  out=$("$validate" "$file" 2>&1) || status=1
  # Hints are advice; an error or a warning fails.
  if [ -n "$out" ]; then echo "$out"; fi
  if grep -qE 'error:|warning:' <<<"$out"; then status=1; fi
done
[ $status -eq 0 ] && echo "PASS" || echo "FAIL"
exit $status
