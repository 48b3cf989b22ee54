#!/usr/bin/env bash
# The CPU time of a tick of 1,000 due jobs with the log window shown, against
# the same tick with the windows hidden, on a real X server (Xvfb) under a
# window manager (openbox), where every repaint of the view is real work.
#
#     bench/editor/log_window_tick.sh BUILD_DIR [JOBS...]     (default: 1000)
set -euo pipefail
build=${1:?the build folder}
shift
program=$build/bench/editor/bench_editor_shown_list_tick
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (scripts/bootstrap installs it)"; exit 0; }
done
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
export HOME=$work XDG_RUNTIME_DIR=$work
display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
QT_QPA_PLATFORM=xcb "$program" --log "${@:-1000}"
