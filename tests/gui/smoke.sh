#!/usr/bin/env bash
# The whole program on a virtual display, with a private session bus, a throwaway keyring and
# the probe as tray host and notification server:
#   - the window appears, showing the page from the compiled-in files, which asked for the
#     snapshot and then reported ready; inline style attributes work under the page's policy
#   - closing the window hides it to the tray, and the first time a notification says so
#   - a second start ends at once and brings the window back
#   - the tray's "Beenden" ends the program with 0 and leaves the window's geometry saved
#   - a start with --minimized shows no window
#   - choose_backup_dir opens GTK's folder chooser, and cancelling it answers null
# A screenshot of the window lands in OUT.
#
# Usage: tests/gui/smoke.sh QEL_BINARY PROBE_BINARY OUT_DIR CHOOSER_BINARY
set -euo pipefail

qel_bin=$(realpath "$1")
probe=$(realpath "$2")
out=$(realpath -m "$3")
chooser=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ -z "${QEL_SMOKE_INSIDE:-}" ]; then
  for tool in xvfb-run xdotool xwininfo xprop import convert gdbus dbus-run-session \
    gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 0; }
  done
  mkdir -p "$out"
  QEL_SMOKE_INSIDE=1 exec xvfb-run -a -s "-screen 0 1400x900x24" \
    "$root/scripts/with-keyring" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-smoke-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.log; do echo "--- $f" >&2; tail -n 40 "$f" >&2 || true; done
  import -window root "$out/failure.png" 2>/dev/null || true
  exit 1
}

# Waits up to 20 seconds for a command to succeed.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 200); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "timed out waiting: $what"
}

export NO_AT_BRIDGE=1 GDK_BACKEND=x11 QEL_TRACE_PAGE=1 LANG=C.UTF-8

"$probe" desktop "$work/desktop.log" 2>"$work/probe.log" &
pids+=($!)
gdbus wait --session --timeout 20 org.kde.StatusNotifierWatcher ||
  fail "the probe's tray host did not start"

# The program in a folder of its own: its data folder is "Qel-Daten" next to it.
mkdir -p "$work/app"
cp "$qel_bin" "$work/app/qel"
app="$work/app/qel"
data="$work/app/Qel-Daten"
tray_items() { grep -c '^item ' "$work/desktop.log" 2>/dev/null || true; }
tray_items_at_least() { [ "$(tray_items)" -ge "$1" ]; }
visible_window() { xdotool search --onlyvisible --name '^Qel$'; }
window_viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
window_hidden() { ! window_viewable "$1"; }

# --- first start: the window comes once the page has drawn its snapshot.
"$app" 2>"$work/qel.log" &
qel=$!
pids+=($qel)
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Qel$' | head -n 1) ||
  fail "no window appeared"
wait_for "the tray icon" tray_items_at_least 1

grep -q 'page asset qel://app/index.html -> /index.html' "$work/qel.log" ||
  fail "the page did not come from the compiled-in files"
snapshot_line=$(grep -n 'page command get_snapshot' "$work/qel.log" | head -n 1 | cut -d: -f1)
ready_line=$(grep -n 'page command app_ready' "$work/qel.log" | head -n 1 | cut -d: -f1)
[ -n "$snapshot_line" ] && [ -n "$ready_line" ] && [ "$snapshot_line" -lt "$ready_line" ] ||
  fail "the page did not call get_snapshot and then app_ready"

# The start entry of the activity log went out as an event before the page could take it; it
# was held back and handed over once the page's script interface had reported itself.
grep -q 'page event log (held back)' "$work/qel.log" || fail "no event was held back for the page"
held=$(grep -o 'page ready, [0-9]* events held back' "$work/qel.log" | head -n 1 | tr -dc 0-9)
[ "${held:-0}" -ge 1 ] || fail "the held-back events were not handed to the page"

# The page has drawn itself: "0 Repositories" replaces the placeholder. The window can be mapped
# a moment before the web view's first frame reaches the screen, so look until it is there.
wx=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
wy=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
# The title bar's colour is set only by an inline style attribute.
title_bar_colour() {
  import -window root "$out/qel-window.png" &&
    convert "$out/qel-window.png" -format "%[hex:p{$((wx + 300)),$((wy + 20))}]" info:
}
title_bar_drawn() { case "$(title_bar_colour)" in 1D4E89*) return 0 ;; *) return 1 ;; esac; }
if ! (for _ in $(seq 100); do title_bar_drawn && exit 0; sleep 0.1; done; exit 1); then
  fail "title bar colour $(title_bar_colour): inline style attributes did not apply"
fi

# The window carries the program icon in its sizes (X keeps those up to 128 pixels).
xprop -id "$wid" -notype _NET_WM_ICON >"$work/icon.txt"
grep -q 'Icon (16 x 16)' "$work/icon.txt" && grep -q 'Icon (128 x 128)' "$work/icon.txt" ||
  fail "the window lacks the program icon"

# --- closing hides the window to the tray; the first time a notification tells so.
"$probe" close-window "$wid"
wait_for "the window to hide" window_hidden "$wid"
wait_for "the tray notification" grep -q '^notify Qel läuft im Hintergrund weiter|' \
  "$work/desktop.log"
grep -q '"trayHintShown": true' "$data/config.json" || fail "trayHintShown was not saved"
kill -0 "$qel" || fail "the program ended on close although closeToTray is on"

# --- a second start ends at once and the first shows its window again.
timeout 10 "$app" 2>"$work/second.log" || fail "the second start did not end with 0"
wait_for "the window to come back" window_viewable "$wid"
[ "$(tray_items)" -eq 1 ] || fail "the second start made a tray icon of its own"

# --- the tray's quit ends the program with 0 and keeps the geometry.
"$probe" tray-click "Beenden" || fail "could not choose the tray item"
status=0
timeout 20 tail --pid="$qel" -f /dev/null || fail "the program did not end after quit"
wait "$qel" || status=$?
[ "$status" -eq 0 ] || fail "quit ended with $status"
grep -q '"window": {' "$data/config.json" || fail "no window geometry saved"
grep -q '"width": 1120' "$data/config.json" || fail "the saved width is not the window's"

# --- a hidden start shows no window (and starts no fallback that would show it later).
"$app" --minimized 2>"$work/hidden.log" &
qel=$!
pids+=($qel)
wait_for "the tray icon of the hidden start" tray_items_at_least 2
wait_for "the start entry" grep -q 'Qel 1.4.0 gestartet (im Hintergrund)' "$data/activity.log"
if visible_window; then fail "a hidden start showed its window"; fi
"$probe" tray-click "Beenden" || fail "could not quit the hidden start"
status=0
wait "$qel" || status=$?
[ "$status" -eq 0 ] || fail "quit after a hidden start ended with $status"

# --- the folder dialog: GTK's chooser opens with its title, and Escape cancels it.
"$chooser" "$work/chooser" >"$work/chooser.out" 2>"$work/chooser.log" &
chooser_pid=$!
pids+=($chooser_pid)
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Backup-Ordner w' | head -n 1) ||
  fail "the folder dialog did not open"
xdotool windowfocus --sync "$dialog" key Escape
timeout 20 tail --pid="$chooser_pid" -f /dev/null || fail "the folder dialog did not answer"
status=0
wait "$chooser_pid" || status=$?
[ "$status" -eq 0 ] || fail "the chooser run ended with $status"
[ "$(cat "$work/chooser.out")" = "ok null" ] ||
  fail "a cancelled folder dialog answered: $(cat "$work/chooser.out")"

echo "PASS (screenshot: $out/qel-window.png)"
