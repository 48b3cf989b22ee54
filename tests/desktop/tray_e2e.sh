#!/bin/bash
# The real program as a person meets it: under Xvfb with trayer as the
# notification area and openbox as the window manager, driven with xdotool.
#
#   tray_e2e.sh PATH-TO-TOLVAR
#
# Exits 77 (skipped) when a tool is missing, 1 on the first failed check.
source "$(dirname "$0")/../support/desktop_session.sh"

session_need Xvfb trayer openbox xdotool xwininfo xprop
session_begin
session_program "$1"
# No session bus (and no attempt to find or start one): the icon goes to the
# XEmbed tray of this display.
export DBUS_SESSION_BUS_ADDRESS=disabled:
export QT_QPA_PLATFORM=xcb
session_x
session_openbox

# The tray icon is the program's window that trayer holds; the tray menu is its
# pop-up menu; the options window is the one with its title.
icon_windows() { x_tray_icons '"tolvar" "Tolvar"'; }
options_window() { x_shown 'Tolvar - Vavi'; }
icon_count() { icon_windows | wc -l; }
has_one_icon() { [ "$(icon_count)" -eq 1 ]; }
options_shown() { [ -n "$(options_window)" ]; }
options_hidden() { [ -z "$(options_window)" ]; }
# Icons of the program left in the tray, whichever process they belong to.
icons_in_tray() { icon_windows | wc -l; }

# The program ended by itself, saved the countdowns and left no icon behind.
expect_clean_end_and_no_icon() {
    expect_clean_end "$1"
    wait_for 10 eval '[ "$(icons_in_tray)" -eq 0 ]' || fail "$1: an icon is left in the tray"
}

double_click_icon() { xdotool mousemove --window "$(icon_windows)" 8 8 click --repeat 2 --delay 80 1; }

# Run 1: icon, double-click, minimize box, tray menu, "Shut Down".
session_trayer
start_tolvar
wait_for 15 has_one_icon || fail "no icon embedded in the tray"
options_hidden || fail "the options window shows at start-up"
double_click_icon
wait_for 10 options_shown || fail "double-click did not show the options window"
xdotool windowminimize "$(options_window)"
wait_for 10 options_hidden || fail "the minimize box did not hide the options window"
has_one_icon || fail "after minimize the tray holds $(icon_count) icons"
xdotool mousemove --window "$(icon_windows)" 8 8 click 3
wait_for 10 x_menu_open || fail "right-click did not open the tray menu"
# "Shut Down" is the third of the menu's three items of equal height.
read -r mx my mw mh < <(x_geometry "$(x_menu)")
xdotool mousemove $((mx + mw / 2)) $((my + mh * 5 / 6)) click 1
expect_clean_end_and_no_icon "Shut Down"
echo "run 1 passed: icon, double-click, minimize, tray menu, Shut Down"

# Run 2: alt+F4 on the options window ends the program the same way.
start_tolvar
wait_for 15 has_one_icon || fail "run 2: no icon embedded in the tray"
double_click_icon
wait_for 10 options_shown || fail "run 2: double-click did not show the options window"
x_activate "$(options_window)"
xdotool key alt+F4
expect_clean_end_and_no_icon "alt+F4"
echo "run 2 passed: alt+F4"

# Run 3: with no tray at start-up the window shows itself after a while, and the
# icon appears when a tray does.
session_stop "$trayer_pid"
start_tolvar
wait_for 20 options_shown || fail "run 3: without a tray the options window did not show"
session_trayer
wait_for 15 has_one_icon || fail "run 3: the icon did not appear with the late tray"
x_activate "$(options_window)"
xdotool key alt+F4
expect_clean_end_and_no_icon "run 3"
echo "run 3 passed: late tray"
