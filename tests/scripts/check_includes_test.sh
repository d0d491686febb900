#!/usr/bin/env bash
# scripts/check-includes on small trees of its own: one case a row, each the files of a tree
# (path and first line), the exit status and every line the checker writes.
set -uo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-includes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
# case NAME STATUS EXPECTED -- PATH LINE [PATH LINE]...
case_() {
  local name=$1 want_status=$2 want=$3
  shift 4
  local tree=$work/$name
  mkdir -p "$tree/src"
  while (($#)); do
    mkdir -p "$(dirname "$tree/src/$1")"
    printf '// %s\n%s\n' "$name" "$2" >"$tree/src/$1"
    shift 2
  done
  local got status
  got=$("$checker" "$tree" 2>&1)
  status=$?
  if [[ $status != "$want_status" || $got != "$want" ]]; then
    printf 'FAIL %s: status %s (want %s)\n--- got\n%s\n--- want\n%s\n' \
      "$name" "$status" "$want_status" "$got" "$want"
    failed=1
  fi
}

all="core hosting github gitlab backup engine ai commands"

case_ allowed-down 0 '' -- \
  engine/a.cpp '#include "core/json.h"' \
  commands/b.h '  #  include "engine/engine.h"' \
  shell/gtk/c.cpp '#include "shell/tray_menu.h"' \
  main.cpp '#include "shell/gtk/program.h"'
case_ allowed-own-and-system 0 '' -- \
  github/a.cpp '#include "github/github_lists.h"' \
  shell/gtk/b.cpp '#include <gtk/gtk.h>' \
  core/c.cpp '#include <vector>' \
  engine/d.cpp '#include "support/not_ours.h"'
case_ upward 1 \
  'src/core/a.cpp:2: includes "engine/engine.h"; src/core may only include from: core' -- \
  core/a.cpp '#include "engine/engine.h"'
case_ sideways 1 \
  'src/github/a.cpp:2: includes "gitlab/gitlab_lists.h"; src/github may only include from: core hosting github' -- \
  github/a.cpp '#include "gitlab/gitlab_lists.h"'
case_ unknown-folder 1 \
  'src/extra/a.h: folder src/extra has no place in the layers (scripts/check-includes)' -- \
  extra/a.h '#include "core/json.h"'
case_ angle-bracket 1 \
  'src/commands/a.cpp:2: includes <engine/engine.h>; our own headers are included in quotes, as "engine/engine.h"' -- \
  commands/a.cpp '#include <engine/engine.h>'
case_ angle-bracket-upward 1 \
  "src/backup/a.cpp:2: includes <engine/engine.h>; our own headers are included in quotes, as \"engine/engine.h\"
src/backup/a.cpp:2: includes <engine/engine.h>; src/backup may only include from: core hosting github gitlab backup" -- \
  backup/a.cpp '#include <engine/engine.h>'
case_ relative 1 \
  'src/engine/a.cpp:2: includes "../core/json.h"; name our headers from src/, as "folder/file.h"' -- \
  engine/a.cpp '#include "../core/json.h"'
case_ relative-upward 1 \
  "src/core/a.cpp:2: includes \"../engine/engine.h\"; name our headers from src/, as \"folder/file.h\"
src/core/a.cpp:2: includes \"../engine/engine.h\"; src/core may only include from: core" -- \
  core/a.cpp '#include "../engine/engine.h"'
case_ relative-inside 1 \
  "src/engine/a.cpp:2: includes \"core/../../engine/x.h\"; name our headers from src/, as \"folder/file.h\"" -- \
  engine/a.cpp '#include "core/../../engine/x.h"'
case_ beside-the-file 1 \
  "src/shell/a.cpp:2: includes \"gtk/b.h\"; name our headers from src/, as \"folder/file.h\"
src/shell/a.cpp:2: includes \"gtk/b.h\"; src/shell may only include from: $all shell" -- \
  shell/a.cpp '#include "gtk/b.h"' \
  shell/gtk/b.h '#pragma once'
case_ shell-to-gtk 1 \
  "src/shell/a.cpp:2: includes \"shell/gtk/main_window.h\"; src/shell may only include from: $all shell
src/shell/tools/b.cpp:2: includes \"shell/gtk/dialogs.h\"; src/shell may only include from: $all shell" -- \
  shell/a.cpp '#include "shell/gtk/main_window.h"' \
  shell/tools/b.cpp '#include "shell/gtk/dialogs.h"'
case_ lower-to-gtk 1 \
  "src/commands/a.cpp:2: includes \"shell/gtk/app_handle.h\"; src/commands may only include from: $all" -- \
  commands/a.cpp '#include "shell/gtk/app_handle.h"'

if "$checker" "$work/none" 2>/dev/null; then
  echo "FAIL a tree without src passed"
  failed=1
fi
exit $failed
