#!/bin/bash
# The real program as a person meets it: under Xvfb with trayer as the
# notification area and openbox as the window manager, driven with xdotool.
#
#   tray_e2e.sh PATH-TO-TOLVAR
#
# Exits 77 (skipped) when a tool is missing, 1 on the first failed check.
set -u

binary=$1
for tool in Xvfb trayer openbox xdotool xwininfo xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (scripts/test installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    xwininfo -root -tree 2>/dev/null | grep -iE 'tolvar|trayer|panel'
    [ -f "$work/tolvar.log" ] && sed 's/^/tolvar: /' "$work/tolvar.log"
    exit 1
}

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# A home of its own: the program folder, the XDG folders and the runtime folder
# that holds the single-instance lock, so this never meets another test.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$HOME/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$work/program"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$binary" "$work/program/tolvar"
jobfile=$work/program/tvJobs.dat
# No session bus (and no attempt to find or start one): the icon goes to the
# XEmbed tray of this display.
unset WAYLAND_DISPLAY TOLVAR_AD_HOST
export DBUS_SESSION_BUS_ADDRESS=disabled:
export QT_QPA_PLATFORM=xcb

# Xvfb chooses a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 15 grep -q '[0-9]' "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(tr -dc '0-9' <"$work/display")

openbox >/dev/null 2>&1 &
pids+=($!)
# The window manager is up once it names its check window on the root window.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 15 wm_ready || fail "openbox did not start"

trayer_pid=
panel_shown() { xdotool search --classname '^panel$' >/dev/null; }
# trayer sometimes gives up when it starts on a busy machine; it gets three tries.
start_trayer() {
    local try
    for try in 1 2 3; do
        trayer --edge top --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
        trayer_pid=$!
        pids+=($trayer_pid)
        wait_for 10 panel_shown && return 0
        kill "$trayer_pid" 2>/dev/null
    done
    fail "trayer did not start"
}

# Windows of the program that are on the screen, one line each: id override width height.
program_windows() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$tolvar_pid" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | awk -v id="$w" '
            /Override Redirect State:/ { o = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF }
            END { if (w) print id, o, w, h }'
    done
}
# The tray icon is a small window embedded in the tray; the tray menu is a
# larger pop-up (override-redirect); the options window is the managed one.
icon_windows() { program_windows | awk '$3 <= 64 && $4 <= 64 { print $1 }'; }
options_window() { program_windows | awk '$2 == "no" && $3 > 64 { print $1 }'; }
menu_window() { program_windows | awk '$2 == "yes" && ($3 > 64 || $4 > 64) { print $1 }'; }
icon_count() { icon_windows | wc -l; }
has_one_icon() { [ "$(icon_count)" -eq 1 ]; }
options_shown() { [ -n "$(options_window)" ]; }
options_hidden() { [ -z "$(options_window)" ]; }
menu_open() { [ -n "$(menu_window)" ]; }
program_ended() { ! kill -0 "$tolvar_pid" 2>/dev/null; }
# Icons of the program left in the tray, whichever process they belong to.
icons_in_tray() { xwininfo -root -tree | grep -c '("tolvar" "Tolvar")'; }

start_tolvar() {
    printf '[Options]\r\njobs=1\r\n[Job0]\r\nurl=http://127.0.0.1:9/\r\nactivated=True\r\nenabled=True\r\nlower=5\r\nupper=30\r\n' >"$jobfile"
    "$work/program/tolvar" >"$work/tolvar.log" 2>&1 &
    tolvar_pid=$!
    pids+=($tolvar_pid)
}

# The program ended by itself, saved the countdowns and left no icon behind.
expect_clean_end() {
    wait_for 15 program_ended || fail "$1: the program still runs"
    wait "$tolvar_pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "$1: exit status $status"
    [ "$(icons_in_tray)" -eq 0 ] || fail "$1: an icon is left in the tray"
    grep -q '^random=' "$jobfile" || fail "$1: the job file holds no countdowns"
}

double_click_icon() { xdotool mousemove --window "$(icon_windows)" 8 8 click --repeat 2 --delay 80 1; }

# Run 1: icon, double-click, minimize box, tray menu, "Shut Down".
start_trayer
start_tolvar
wait_for 15 has_one_icon || fail "no icon embedded in the tray"
options_hidden || fail "the options window shows at start-up"
double_click_icon
wait_for 10 options_shown || fail "double-click did not show the options window"
xdotool windowminimize "$(options_window)"
wait_for 10 options_hidden || fail "the minimize box did not hide the options window"
has_one_icon || fail "after minimize the tray holds $(icon_count) icons"
xdotool mousemove --window "$(icon_windows)" 8 8 click 3
wait_for 10 menu_open || fail "right-click did not open the tray menu"
# "Shut Down" is the third of the menu's three items of equal height.
read -r mx my mw mh < <(xwininfo -id "$(menu_window)" | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
xdotool mousemove $((mx + mw / 2)) $((my + mh * 5 / 6)) click 1
expect_clean_end "Shut Down"
echo "run 1 passed: icon, double-click, minimize, tray menu, Shut Down"

# Run 2: alt+F4 on the options window ends the program the same way.
start_tolvar
wait_for 15 has_one_icon || fail "run 2: no icon embedded in the tray"
double_click_icon
wait_for 10 options_shown || fail "run 2: double-click did not show the options window"
xdotool windowactivate --sync "$(options_window)"
xdotool key alt+F4
expect_clean_end "alt+F4"
echo "run 2 passed: alt+F4"

# Run 3: with no tray at start-up the window shows itself after a while, and the
# icon appears when a tray does.
kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null
start_tolvar
wait_for 20 options_shown || fail "run 3: without a tray the options window did not show"
start_trayer
wait_for 15 has_one_icon || fail "run 3: the icon did not appear with the late tray"
xdotool windowactivate --sync "$(options_window)"
xdotool key alt+F4
expect_clean_end "run 3"
echo "run 3 passed: late tray"
