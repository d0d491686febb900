#!/usr/bin/env bash
# The whole program on a virtual display, with a private session bus, a throwaway keyring and
# the probe as tray host and notification server:
#   - the window appears, showing the page from the compiled-in files, which asked for the
#     snapshot and then reported ready with its fonts loaded and no console error; inline style
#     attributes work under the page's policy
#   - on a desktop without any tray, closing minimises the window instead of hiding it for good,
#     and the one-time hint waits; a tray host that starts later gets the icon
#   - a start with --theme dark draws the dark palette, in the system's language (English under
#     the C locale), which the page hands to the program: the tray menu follows
#   - closing the window hides it to the tray, and the first time a notification says so
#   - a second start ends at once and brings the window back
#   - the tray's "Beenden" ends the program with 0 and leaves the window's geometry saved
#   - a start with --minimized shows no window
#   - choose_backup_dir opens GTK's folder chooser, and cancelling it answers null
#   - a populated list (tests/fixtures/shots, the page tests' screenshot fixture) draws in both
#     themes; its first row's menu opens with "Entfernen …" on its red bar under the pointer
#     and no tooltip of its button over it,
#     and a row's name opens the drawer; in the smallest window (820 x 540) the settings dialog
#     fits below the title bar
#   - a download held part way by a GitLab host on loopback (tests/gui/held_download.py) fills
#     the progress bars of its row, the hero card and the drawer
# Screenshots of the window in the light and the dark theme land in OUT (qel-light.png,
# qel-dark.png; list-, row-menu-, drawer-, settings-820-, settings-storage-820-, progress- and
# progress-drawer-THEME.png).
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
  for tool in xvfb-run xdotool xwininfo xprop import convert compare gdbus dbus-run-session \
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

# --- first start, with no tray yet: the window comes once the page has drawn its snapshot. The
# system speaks English here (C locale); the launcher's German wins, on the page and in the tray.
"$app" --lang de >"$work/qel.out" 2>"$work/qel.log" &
qel=$!
pids+=($qel)
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Qel$' | head -n 1) ||
  fail "no window appeared"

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

# The page reports itself once its fonts are loaded (a traced run only).
# Quits the running program from its tray menu and fails unless it ended with status 0.
quit_from_tray() {
  "$probe" tray-click "Beenden" || fail "could not quit $1"
  status=0
  wait "$qel" || status=$?
  [ "$status" -eq 0 ] || fail "quit $2 ended with $status"
}

probe_line() { grep -m1 '^qel: page probe ' "$1" | sed 's/^qel: page probe //'; }
check_probe() {
  local log=$1 theme=$2 lang=$3 p
  wait_for "the page probe" grep -q '^qel: page probe ' "$log"
  p=$(probe_line "$log")
  case "$p" in *'"Inter '*) ;; *) fail "Inter did not load: $p" ;; esac
  case "$p" in *'"Jost 600"'*) ;; *) fail "Jost did not load: $p" ;; esac
  case "$p" in *"\"theme\":\"$theme\""*) ;; *) fail "not the $theme theme: $p" ;; esac
  case "$p" in *"\"lang\":\"$lang\""*) ;; *) fail "not in language $lang: $p" ;; esac
  case "$p" in *'"styleAttributes":true'*) ;; *) fail "style attributes did not apply: $p" ;; esac
}
# Web views print the page's console messages to standard output in a traced run.
check_console() {
  if grep -i 'CONSOLE' "$1" | grep -qi 'error'; then fail "console errors: $(grep -i CONSOLE "$1")"; fi
}
# The window's pixel at x, y as hex RRGGBB.
pixel() {
  convert "$1" -format "%[hex:p{$(($2)),$(($3))}]" info: | cut -c1-6
}
# Waits until the onboarding's card of steps shows in the theme's card colour (light: paper,
# dark: night blue), which tells that the web view's frame reached the screen with the card's
# opening animation done, and keeps that screenshot.
screenshot_theme() {
  local wid=$1 theme=$2 file=$3 x y want card
  x=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
  if [ "$theme" = light ]; then want=FFFDF8; else want=141A24; fi
  for _ in $(seq 100); do
    import -window root "$work/shot.png"
    card=$(pixel "$work/shot.png" "x + 790" "y + 440")
    if [ "$card" = "$want" ]; then
      convert "$work/shot.png" -crop "1120x760+$x+$y" +repage "$file"
      return 0
    fi
    sleep 0.1
  done
  fail "the page did not draw its $theme onboarding (pixel $card)"
}
check_probe "$work/qel.log" system de
screenshot_theme "$wid" light "$out/qel-light.png"
check_console "$work/qel.out"

# The window carries the program icon in its sizes (X keeps those up to 128 pixels).
xprop -id "$wid" -notype _NET_WM_ICON >"$work/icon.txt"
grep -q 'Icon (16 x 16)' "$work/icon.txt" && grep -q 'Icon (128 x 128)' "$work/icon.txt" ||
  fail "the window lacks the program icon"

# --- without any tray a hidden window could not come back: closing minimises it (this display
# has no window manager to carry that out, so it stays on screen) and the hint is not marked.
grep -q '"window": null' "$data/config.json" || fail "a window geometry was saved before any close"
"$probe" close-window "$wid"
wait_for "the geometry stored at close" grep -q '"window": {' "$data/config.json"
window_viewable "$wid" || fail "closing without a tray hid the window"
grep -q '"trayHintShown": false' "$data/config.json" ||
  fail "the tray hint was marked without a tray"
kill -0 "$qel" || fail "the program ended on close although closeToTray is on"

# --- a tray host that starts after the program (a panel late at log-in) gets the icon.
"$probe" desktop "$work/desktop.log" 2>"$work/probe.log" &
pids+=($!)
gdbus wait --session --timeout 20 org.kde.StatusNotifierWatcher ||
  fail "the probe's tray host did not start"
wait_for "the tray icon on the late host" tray_items_at_least 1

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
"$app" --minimized --lang de 2>"$work/hidden.log" &
qel=$!
pids+=($qel)
wait_for "the tray icon of the hidden start" tray_items_at_least 2
wait_for "the start entry" grep -q 'Qel 1.4.0 gestartet (im Hintergrund)' "$data/activity.log"
if visible_window; then fail "a hidden start showed its window"; fi
quit_from_tray "the hidden start" "after a hidden start"

# --- the launcher's dark theme; the program starts in German, the page speaks the system's
# English and tells the program, which rebuilds its tray menu in English.
"$app" --theme dark >"$work/dark.out" 2>"$work/dark.log" &
qel=$!
pids+=($qel)
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Qel$' | head -n 1) ||
  fail "no window appeared with --theme dark"
check_probe "$work/dark.log" dark en
screenshot_theme "$wid" dark "$out/qel-dark.png"
check_console "$work/dark.out"
if grep -q 'CRITICAL' "$work/dark.log"; then fail "GTK complained: $(grep CRITICAL "$work/dark.log")"; fi
wait_for "the tray icon of the dark start" tray_items_at_least 3
"$probe" tray-click "Quit" || fail "could not quit the dark start"
status=0
wait "$qel" || status=$?
[ "$status" -eq 0 ] || fail "quit after the dark start ended with $status"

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

# --- a populated list. GitLab repositories without a stored avatar show their letter, and with
# the automatic checks off the program asks nothing of the network.
shots="$work/shots"
mkdir -p "$shots/Qel-Daten" "$shots/backups"
cp "$qel_bin" "$shots/qel"
sed "s|@BACKUPS@|$shots/backups|" "$root/tests/fixtures/shots/state.json" >"$shots/Qel-Daten/config.json"
while read -r file; do
  [ -n "$file" ] || continue
  mkdir -p "$(dirname "$shots/backups/$file")"
  printf 'PK\005\006%018d' 0 >"$shots/backups/$file"
done <"$root/tests/fixtures/shots/versions.txt"

# Keeps a screenshot of the window (1120 x 760 unless a size is given) once two in a row show
# the same picture (animations done) and that picture is the page (a window not drawn yet shows
# a colour or two).
settled_shot() {
  local wid=$1 file=$2 size=${3:-1120x760} x y diff
  x=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
  rm -f "$work/prev.png"
  for _ in $(seq 100); do
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "$size+$x+$y" +repage "$work/now.png"
    if [ -f "$work/prev.png" ]; then
      diff=$(compare -metric AE "$work/prev.png" "$work/now.png" null: 2>&1 | cut -d' ' -f1) || true
      if [ "$diff" = 0 ] && [ "$(convert "$work/now.png" -format %k info:)" -gt 100 ]; then
        cp "$work/now.png" "$file"
        return 0
      fi
    fi
    mv "$work/now.png" "$work/prev.png"
    sleep 0.1
  done
  fail "the window did not settle for $(basename "$file")"
}
# A click at a point of the window, once the pointer has come to rest there.
click_at() {
  xdotool mousemove --window "$1" --sync "$2" "$3"
  sleep 0.2
  xdotool click 1
}
# Clicks at X Y of the window and then points at PX PY until the window's pixel there has the
# colour RRGGBB. Without a window manager a click may come with a change of focus, and the page
# closes its menu when the window loses the focus, so the click is tried a few times.
click_until() {
  local wid=$1 x=$2 y=$3 px=$4 py=$5 want=$6 what=$7 wx wy seen=""
  wx=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
  wy=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
  for _ in $(seq 5); do
    click_at "$wid" "$x" "$y"
    xdotool mousemove --window "$wid" --sync "$px" "$py"
    for _ in $(seq 20); do
      import -window root "$work/root.png"
      seen=$(pixel "$work/root.png" "wx + px" "wy + py - 11")
      [ "$seen" = "$want" ] && return 0
      sleep 0.1
    done
  done
  fail "$what (pixel $seen, not $want)"
}
# The newest page probe once the page has been looked at in the window's width (the first probe
# may come before the window has its size).
sized_probe() { grep '^qel: page probe ' "$1" | grep "\"width\":${2:-1120}," | tail -n 1; }
page_sized() { [ -n "$(sized_probe "$1" "${2:-1120}")" ]; }
# The centre of a row's name or menu button ("name" or "more") from that probe, as "X Y".
row_point() {
  sized_probe "$1" | grep -o "\"$2\":{[^}]*}" | grep -o "\"$3\":\[[0-9]*,[0-9]*\]" |
    tr -dc '0-9,' | tr ',' ' '
}

for theme in light dark; do
  "$shots/qel" --lang de --theme "$theme" >"$work/shots-$theme.out" 2>"$work/shots-$theme.log" &
  qel=$!
  pids+=($qel)
  wait_for "the window of the $theme list" visible_window
  wid=$(visible_window | head -n 1)
  check_probe "$work/shots-$theme.log" "$theme" de
  wait_for "the page in the window's width" page_sized "$work/shots-$theme.log"
  settled_shot "$wid" "$out/list-$theme.png"
  # The rows were drawn before the window was shown; they show (a whole row band of one colour
  # would be an empty card).
  read -r nx ny <<<"$(row_point "$work/shots-$theme.log" gitlab.com:otto/echo name)"
  [ -n "${ny:-}" ] || fail "the probe did not find the first row: $(sized_probe "$work/shots-$theme.log")"
  colours=$(convert "$out/list-$theme.png" -crop "1000x40+40+$((ny - 20))" +repage -format %k info:)
  [ "$colours" -gt 20 ] || fail "the $theme list shows no rows ($colours colours in the first row)"

  # The menu opens below the first row's button, its left edge 220 pixels left of the button's
  # right edge; "Entfernen …", its last item, sits 308 pixels below its top and shows a red bar
  # under the pointer.
  read -r mx my <<<"$(row_point "$work/shots-$theme.log" gitlab.com:otto/echo more)"
  if [ "$theme" = light ]; then red=B23A26; else red=E0654F; fi
  click_until "$wid" "$mx" "$my" "$((mx + 13 - 100))" "$((my + 13 + 4 + 308))" "$red" \
    "no red bar under the pointer on the $theme menu's danger item"
  settled_shot "$wid" "$out/row-menu-$theme.png"

  # The menu button keeps no tooltip while its menu is shown: after a click and a small move of
  # the pointer on it, nothing as dark as a tooltip lies over the menu's first items.
  xdotool key Escape
  xdotool mousemove --window "$wid" --sync "$mx" "$my"
  sleep 1.2
  xdotool click 1
  sleep 0.3
  xdotool mousemove_relative 1 0
  sleep 0.2
  xdotool mousemove_relative -- -1 0
  sleep 1.5
  import -window root "$work/root.png"
  wx=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
  wy=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
  # From 60 pixels left of the pointer to the window's right edge, below the pointer.
  darkest=$(convert "$work/root.png" -crop "$((1120 - mx + 60))x40+$((wx + mx - 60))+$((wy + my + 12))" +repage \
    -format '%[fx:int(minima*255)]' info:)
  [ "$darkest" -gt 4 ] || fail "a tooltip covers the $theme row menu (darkest $darkest)"

  # A row's name opens the drawer, which covers the window's right edge in the card colour.
  xdotool key Escape
  read -r nx ny <<<"$(row_point "$work/shots-$theme.log" gitlab.com:lumen/atlas name)"
  [ -n "${ny:-}" ] || fail "the probe did not find lumen/atlas"
  if [ "$theme" = light ]; then card=FFFDF8; else card=141A24; fi
  click_until "$wid" "$nx" "$ny" 1110 111 "$card" "the $theme drawer did not open"
  xdotool mousemove --window "$wid" --sync "$nx" "$ny"
  settled_shot "$wid" "$out/drawer-$theme.png"

  # The smallest window the program allows: the settings dialog (opened by Ctrl+,) lies below
  # the title bar and ends above the window's bottom; Tab goes from its first tab to the
  # storage page, the longest, which scrolls inside the dialog and fades out at its foot.
  xdotool key Escape
  xdotool windowsize "$wid" 820 540
  wait_for "the page in the smallest window" page_sized "$work/shots-$theme.log" 820
  xdotool key ctrl+comma
  settled_shot "$wid" "$out/settings-820-$theme.png" 820x540
  xdotool key Tab Tab Return
  sleep 0.6
  settled_shot "$wid" "$out/settings-storage-820-$theme.png" 820x540
  for point in "410 70 $card yes" "410 40 $card no" "410 530 $card no"; do
    read -r px py want inside <<<"$point"
    seen=$(pixel "$out/settings-storage-820-$theme.png" "$px" "$py")
    if [ "$inside" = yes ] && [ "$seen" != "$want" ]; then
      fail "the $theme settings dialog does not cover $px,$py (pixel $seen)"
    elif [ "$inside" = no ] && [ "$seen" = "$want" ]; then
      fail "the $theme settings dialog reaches $px,$py at 820 x 540"
    fi
  done
  xdotool key Escape
  xdotool windowsize "$wid" 1120 760
  check_console "$work/shots-$theme.out"

  quit_from_tray "the $theme list" "after the $theme list"
done

# --- a download under way: a GitLab host on loopback (QEL_TEST_ROUTES, test builds only) sends
# 41 % of the archive and then holds it; the row, the hero card and the drawer show the bar
# filled to its share.
dl="$work/dl"
mkdir -p "$dl/Qel-Daten" "$dl/backups"
cp "$qel_bin" "$dl/qel"
python3 "$here/held_download.py" 3f9c2d1aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 0.41 \
  >"$work/held.out" 2>"$work/held.log" &
pids+=($!)
wait_for "the held download's host" grep -q . "$work/held.out"
port=$(head -n 1 "$work/held.out")
printf '%s\n' '{"version": 1, "settings": {"backupDir": "@BACKUPS@", "theme": "system",' \
  ' "autoCheck": false, "checkOnStartup": true, "autoDownload": true, "trayHintShown": true},' \
  ' "repos": [{"id": "gitlab.com:lumen/atlas", "host": "gitlab.com", "owner": "lumen",' \
  '  "name": "atlas", "addedAt": "2026-10-02T09:00:00Z"}]}' |
  sed "s|@BACKUPS@|$dl/backups|" >"$dl/Qel-Daten/config.json"
held_at_least() { [ "$(grep -c '^held' "$work/held.out")" -ge "$1" ]; }
# A screenshot of the window a moment after the bar has moved (the busy spinner never settles).
plain_shot() {
  local wid=$1 file=$2 x y
  x=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
  sleep 1.2
  import -window root "$work/root.png"
  convert "$work/root.png" -crop "1120x760+$x+$y" +repage "$file"
}
held=0
for theme in light dark; do
  QEL_TEST_ROUTES="gitlab.com=$port" "$dl/qel" --lang de --theme "$theme" \
    >"$work/dl-$theme.out" 2>"$work/dl-$theme.log" &
  qel=$!
  pids+=($qel)
  wait_for "the window of the $theme download" visible_window
  wid=$(visible_window | head -n 1)
  wait_for "the page in the window's width" page_sized "$work/dl-$theme.log"
  held=$((held + 1))
  wait_for "the $theme download to be held" held_at_least "$held"
  read -r nx ny <<<"$(row_point "$work/dl-$theme.log" gitlab.com:lumen/atlas name)"
  [ -n "${ny:-}" ] || fail "the probe did not find the downloading row"
  # The row's bar lies about 20 pixels below the name, its fill in the accent colour from its left end.
  # The held share reaches the page a moment after the host holds it; on a busy machine, later.
  if [ "$theme" = light ]; then accent=8A6420; else accent=DCB963; fi
  filled=no
  for _ in $(seq 20); do
    plain_shot "$wid" "$out/progress-$theme.png"
    for dy in $(seq 10 30); do
      [ "$(pixel "$out/progress-$theme.png" "nx - 20" "ny + dy")" = "$accent" ] && filled=yes
    done
    [ "$filled" = yes ] && break
  done
  [ "$filled" = yes ] || fail "the $theme row's progress bar shows no fill"
  if [ "$theme" = light ]; then card=FFFDF8; else card=141A24; fi
  click_until "$wid" "$nx" "$ny" 1110 111 "$card" "the $theme drawer of the download did not open"
  plain_shot "$wid" "$out/progress-drawer-$theme.png"
  check_console "$work/dl-$theme.out"
  quit_from_tray "the $theme download" "during the $theme download"
done

echo "PASS (screenshots in $out: qel-, list-, row-menu-, drawer-, settings-820-, settings-storage-820-," \
  "progress- and progress-drawer-light/dark.png)"
