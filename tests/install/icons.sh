#!/usr/bin/env bash
# Installs the program into a throwaway prefix and checks that every icon lands in a folder the
# hicolor icon theme lists: icons in other folders are never looked up.
#
# Usage: tests/install/icons.sh BUILD_DIR
set -euo pipefail

build=$(realpath "$1")
theme=/usr/share/icons/hicolor/index.theme
[ -f "$theme" ] || { echo "SKIP: no hicolor theme at $theme"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# A prefix outside the home keeps its icons in <prefix>/share; a home of its own keeps the
# install off the real one, wherever the temporary folder is.
HOME=$work/home XDG_DATA_HOME=$work/home/.local/share \
  cmake --install "$build" --prefix "$prefix" >/dev/null

folders=$(grep '^Directories=' "$theme" | cut -d= -f2 | tr ',' '\n')
count=0
while IFS= read -r icon; do
  folder=${icon#"$prefix/share/icons/hicolor/"}
  folder=${folder%/qel.png}
  if ! grep -qx "$folder" <<<"$folders"; then
    echo "FAIL: $folder is no folder of the hicolor theme"
    exit 1
  fi
  count=$((count + 1))
done < <(find "$prefix/share/icons/hicolor" -name qel.png)
[ "$count" -ge 8 ] || { echo "FAIL: only $count icons installed"; exit 1; }
echo "PASS ($count icons)"
