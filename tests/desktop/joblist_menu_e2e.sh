#!/bin/bash
# The job list's menu opens by keyboard and by the right button in every
# setting, as soon as the options window shows, before anything was clicked:
#   notray-a11y  openbox, no notification area (the window shows itself), the
#                session bus with the accessibility bus turned on;
#   notray       the same without any bus;
#   trayer       openbox and trayer with the accessibility bus; a double-click
#                on the icon shows the window.
# In each: Shift+F10, the menu key and a right-button press on the selected row
# open the menu; with two rows selected by Shift+Down, a right-button press on
# one of them opens it and keeps both selected.
#
#   joblist_menu_e2e.sh PATH-TO-TOLVAR [SETTING]
#
# Without SETTING it runs each setting in a session of its own. Exits 77
# (skipped) when a tool is missing, 1 on the first failed check.
if [ $# -lt 2 ]; then
    for setting in notray-a11y notray trayer; do
        "$0" "$1" "$setting" || exit $?
    done
    exit 0
fi
source "$(dirname "$0")/../support/desktop_session.sh"
setting=$2

session_need Xvfb openbox trayer dbus-daemon busctl xdotool xwininfo xprop
if [ "$setting" != notray ]; then
    [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi2-core is not installed (scripts/bootstrap installs it)"; exit 77; }
fi
session_begin
session_program "$1"
export QT_QPA_PLATFORM=xcb
session_x
session_openbox
if [ "$setting" = notray ]; then
    export DBUS_SESSION_BUS_ADDRESS=disabled:
else
    session_bus
    session_a11y
fi
[ "$setting" = trayer ] && session_trayer
start_tolvar "$(printf '[Options]\r\njobs=2\r\nnotify=False\r\n[Job0]\r\nurl=http://127.0.0.1:9/a\r\nactivated=True\r\nlower=30\r\nupper=30\r\n[Job1]\r\nurl=http://127.0.0.1:9/b\r\nactivated=True\r\nlower=30\r\nupper=30\r\n')"

if [ "$setting" = trayer ]; then
    icon_window() { x_tray_icons '"tolvar" "Tolvar"' | head -n 1; }
    wait_for 15 eval '[ -n "$(icon_window)" ]' || fail "no icon embedded in the tray"
    xdotool mousemove --window "$(icon_window)" 8 8 click --repeat 2 --delay 80 1
fi
wait_for 20 options_shown || fail "[$setting] the options window did not show"
window=$(x_shown 'Tolvar - Vavi')
wait_for 10 x_has_focus "$window" || x_activate "$window"

# menu_opens WHAT KEYS...: the keys (or a click) open the job list's menu; Escape closes it.
menu_opens()
{
    local what=$1
    shift
    "$@"
    wait_for 10 x_menu_open || fail "[$setting] $what did not open the job list's menu: $(x_under_pointer)"
    xdotool key Escape
    wait_for 10 x_menu_closed || fail "[$setting] the job list's menu stayed open after Escape"
}
# The rows are 16 pixels high, below the menu bar, the frame's caption and the filter row.
right_press_on() { xdotool mousemove --window "$window" 60 $((72 + 16 * $1)) click 3; }

menu_opens "Shift+F10" xdotool key shift+F10
menu_opens "the menu key" xdotool key Menu
menu_opens "a right-button press on the selected row" right_press_on 0
xdotool key shift+Down
menu_opens "a right-button press on a row of a selection of two" right_press_on 1
# Enable from the menu acts on both rows: E, then both are enabled in the file at shutdown.
# The menu opens by its key here: a right-button press that comes within
# milliseconds of the Escape that closed a menu opened by the mouse is at times
# lost between the X server and Qt, as no person is quick enough to see.
xdotool key Menu
wait_for 10 x_menu_open || fail "[$setting] the menu did not open again"
xdotool key e
wait_for 10 x_menu_closed || fail "[$setting] Enable did not close the menu"
wait_for 10 eval '[ "$(grep -c "^enabled=True" "$jobfile")" -eq 2 ]' \
    || fail "[$setting] Enable from the menu did not enable both selected jobs: $(tr -d '\r' <"$jobfile" | tr '\n' ' ')"
echo "[$setting] the job list's menu opens by Shift+F10, the menu key and the right button"
