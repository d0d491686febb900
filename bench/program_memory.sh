#!/usr/bin/env bash
# The resident memory of the real program over a long list: Qel starts on a virtual display in a
# folder of its own with N repositories, draws its page, runs its start-up check (this machine
# reaches no service, so every check fails at once and is saved as failed) and then idles. The
# script samples the process every half second for SECONDS seconds and prints the peak (VmHWM),
# the resident memory at the end and the threads at most, once with the C library's own
# allocator settings (MALLOC_ARENA_MAX set to its own 8 per processor, which also leaves the
# program's limits out: the reference) and once with the program's limits. The page's web
# processes are not counted; a list of 0 repositories gives the window's and page's own share.
#
# Usage: bench/program_memory.sh QEL_BINARY [SECONDS [repositories ...]]   (default: 40 3000 10000)
set -euo pipefail

qel_bin=$(realpath "$1")
seconds=${2:-40}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(3000 10000)
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${QEL_MEMORY_INSIDE:-}" ]; then
  for tool in xvfb-run dbus-run-session gnome-keyring-daemon python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 0; }
  done
  QEL_MEMORY_INSIDE=1 exec xvfb-run -a -s "-screen 0 1400x900x24" \
    "$root/scripts/with-keyring" "$0" "$qel_bin" "$seconds" "${sizes[@]}"
fi

export NO_AT_BRIDGE=1 GDK_BACKEND=x11 LANG=C.UTF-8
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s %-8s %10s %10s %8s\n' repos arenas "peak MiB" "end MiB" threads

# A program folder with its data folder next to it and N repositories without versions.
make_world() {
  local work=$1 repos=$2
  mkdir -p "$work/app/Qel-Daten" "$work/backups"
  cp "$qel_bin" "$work/app/qel"
  python3 - "$root/tests/fixtures/state_minimal_repo.json" "$work" "$repos" <<'PY'
import copy, json, sys
template, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
state = json.load(open(template))
state["settings"].update(backupDir=work + "/backups", autoCheck=True, checkOnStartup=True,
                         closeToTray=True, notifications=False)
one = state["repos"][0]
state["repos"] = []
for i in range(count):
    r = copy.deepcopy(one)
    r.update(id=f"ana/repo{i}", owner="ana", name=f"repo{i}")
    state["repos"].append(r)
json.dump(state, open(work + "/app/Qel-Daten/config.json", "w"), indent=2)
PY
}

measure() {
  local repos=$1 label=$2 work pid peak=0 rss=0 threads=0 most=0
  work=$(mktemp -d "${TMPDIR:-/tmp}/qel-memory-XXXXXX")
  make_world "$work" "$repos"
  if [ "$label" = default ]; then
    MALLOC_ARENA_MAX=$((8 * $(nproc))) "$work/app/qel" --minimized >"$work/out.log" 2>&1 &
  else
    env -u MALLOC_ARENA_MAX "$work/app/qel" --minimized >"$work/out.log" 2>&1 &
  fi
  pid=$!
  for _ in $(seq $((seconds * 2))); do
    sleep 0.5
    [ -r "/proc/$pid/status" ] || break
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")
    [ "$threads" -gt "$most" ] && most=$threads
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  printf '%6d %-8s %10.1f %10.1f %8d\n' "$repos" "$label" "$(echo "$peak / 1024" | bc -l)" \
    "$(echo "$rss / 1024" | bc -l)" "$most"
  grep -c '"level":"error"' "$work/app/Qel-Daten/activity.log" >/dev/null 2>&1 || true
  rm -rf "$work"
}

for repos in "${sizes[@]}"; do
  measure "$repos" default
  measure "$repos" limited
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
