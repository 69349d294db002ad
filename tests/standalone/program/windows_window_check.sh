#!/usr/bin/env bash
# windows_window_check.sh EXE
# The Windows program's window as a user meets it, under wine and a private X server: wine's X
# window carries the title "Quorvane-Recorder", Space starts the transport ("transport: playing"
# with -v), and Alt+F4 closes the window, after which the program ends normally: "Goodbye!" and
# status 0. Run by ctest in the Windows stage (tests/env/with-x, tests/env/with-pulse and
# tests/env/with-wine around it).
set -uo pipefail

exe=$1
wine=${KOVRA_WINE:-/usr/lib/wine/wine64}
log=$(mktemp)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null; fi
  rm -f "$log"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- the program's standard error:"
  cat "$log"
  exit 1
}
# Whether the program's standard error holds the line (line ends of either system).
has_line() { tr -d '\r' <"$log" | grep -qx -- "$1"; }
# Waits up to ten seconds for such a line.
await_line() {
  for _ in $(seq 200); do
    has_line "$1" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  has_line "$1"
}

"$wine" "$exe" -v </dev/null >/dev/null 2>"$log" &
pid=$!

window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^Quorvane-Recorder$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window opened"
  sleep 0.1
done
[ -n "$window" ] || fail "no X window named Quorvane-Recorder"

xdotool windowfocus --sync "$window" key space
await_line "transport: playing" || fail "Space did not start the transport"

xdotool windowfocus --sync "$window" key alt+F4
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program is still running 30 s after its window was closed"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after closing the window"
[ "$(tail -n 1 "$log" | tr -d '\r')" = "Goodbye!" ] || fail "the last line is not \"Goodbye!\""
echo "window check: title, Space and closing as expected"
