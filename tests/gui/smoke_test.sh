#!/usr/bin/env bash
# Starts the real window program on a private X server, finds its window by
# title, checks the client size, presses the quit button and sees the
# program end by itself.
set -euo pipefail
bin=${1:?usage: smoke_test.sh PATH/TO/zorvik}

if [ -z "${ZORVIK_UNDER_XVFB:-}" ]; then
  exec env ZORVIK_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" bash "$0" "$@"
fi

fail() { echo "smoke: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

unset QT_QPA_PLATFORM
# Under AddressSanitizer: libxkbcommon-x11 passes strndup a keymap name that is
# not NUL-terminated, which strict string checks report in the X connection's
# setup, before any of our code runs.
# The leak report also covers the system libraries that the X platform loads;
# lsan.supp leaves out theirs.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0"
fi
"$bin" & pid=$!

wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Zorvik$' | head -n 1) || true
[ -n "$wid" ] || fail "no window titled Zorvik appeared"

size=$(xwininfo -id "$wid" | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print w "x" h}')
[ "$size" = 272x142 ] || fail "client area is $size, not 272x142"

# The quit button spans 180..260 x 110..130 of the client area.
xdotool mousemove --window "$wid" 220 120 click 1

for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program is still running after the quit button"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "smoke: window $wid, client $size, ended with status 0"
