#!/usr/bin/env bash
# Runs a test program on a private Xvfb server; where none can start, the
# program runs with TAVREL_NO_X set to say why, and skips what needs X.
set -u
if ! command -v Xvfb >/dev/null; then
  TAVREL_NO_X="Xvfb is not installed" exec "$@"
fi
exec 3< <(Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>&1 2>/dev/null)
xvfb_pid=$!
if ! read -r -t 10 display <&3; then
  kill "$xvfb_pid" 2>/dev/null
  TAVREL_NO_X="Xvfb could not start" exec "$@"
fi
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
DISPLAY=":$display" "$@"
