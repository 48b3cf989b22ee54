#!/bin/bash
# The real program under a StatusNotifier host on X11: Xvfb, a session bus,
# openbox and the Xfce panel with its notification area. Driven as the panel
# drives it: clicks on the panel's icon with xdotool, and the item's D-Bus
# methods and exported menu with busctl.
#
#   sni_e2e.sh PATH-TO-TOLVAR
#
# Exits 77 (skipped) when a tool is missing, 1 on the first failed check. With
# TOLVAR_SCREENSHOTS=DIR it leaves a screenshot of the icon and its menu there.
source "$(dirname "$0")/../support/desktop_session.sh"

session_need Xvfb openbox xfce4-panel trayer dbus-daemon busctl xdotool xwininfo xprop import
session_begin
session_program "$1"
export QT_QPA_PLATFORM=xcb
session_x
session_bus
session_openbox

# The options window or the log window, when the program shows it.
shown() { x_shown "$1"; }
options_shown() { [ -n "$(shown 'Tolvar - Vavi')" ]; }
options_hidden() { ! options_shown; }
log_shown() { [ -n "$(shown 'Tolvar - Log')" ]; }
log_hidden() { ! log_shown; }
# The program's own pop-up menu, and the panel's (drawn by its notification
# area, a plugin that runs in a wrapper process of the panel's).
menu_open() { x_menu_open; }
panel_menu()
{
    local w
    for w in $(xdotool search --onlyvisible --classname '^(wrapper-2\.0|xfce4-panel)$' 2>/dev/null); do
        [ "$(x_kind "$w")" = popup ] && echo "$w"
    done
}
panel_menu_open() { [ -n "$(panel_menu)" ]; }
# The icon sits at the right end of the panel along the top edge.
click_icon()
{
    local w h
    read -r w h < <(xwininfo -id "$(xdotool search --onlyvisible --classname '^xfce4-panel$' | tail -n 1)" \
        | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h }')
    xdotool mousemove $((w - 16)) $((h / 2)) click "$1"
}
# A left click on the icon shows the options window; a panel that has just
# registered the item may still be placing its icon, so it gets three tries.
left_click_shows_options()
{
    local try
    for try in 1 2 3; do
        click_icon 1
        wait_for 3 options_shown && return 0
    done
    return 1
}

# Run 1: the panel is there before the program.
session_xfce_panel
start_tolvar
wait_for 15 sni_item_registered || fail "no item registered with the panel"
for property in Id Title; do
    [ "$(sni_property "$property")" = 's "Tolvar"' ] || fail "the item's $property is $(sni_property "$property")"
done
sni_property IconPixmap | grep -qE '^a\(iiay\) [1-9]' || fail "the item has no icon pixmaps"
# The tip, for the hosts that show one.
sni_property ToolTip | grep -q '"Tolvar"' || fail "the item's tip is $(sni_property ToolTip)"
options_hidden || fail "the options window shows at start-up"

# GNOME's AppIndicator extension opens the exported menu on a single left
# click (it asks for the menu's layout, nothing more) and activates the item
# on a double-click: the menu leaves the window hidden, the activation shows it.
sni_menu_call AboutToShow i 0 >/dev/null || fail "AboutToShow failed"
sni_menu_layout >/dev/null || fail "GetLayout failed"
# The window manager shows the program's windows in the order they were asked
# for: once the log window that "View Log" asks for later is shown, an options
# window shown by the menu would be too.
sni_menu_click "View Log" >/dev/null || fail "no View Log in the exported menu"
wait_for 10 log_shown || fail "View Log did not show the log window"
options_hidden || fail "opening the exported menu showed the options window"
x_activate "$(shown 'Tolvar - Log')"
xdotool key alt+F4
wait_for 10 log_hidden || fail "alt+F4 did not close the log window"
sni_call Activate >/dev/null || fail "Activate failed"
wait_for 10 options_shown || fail "Activate did not show the options window"
xdotool windowminimize "$(shown 'Tolvar - Vavi')"
wait_for 10 options_hidden || fail "the minimize box did not hide the options window"
echo "GNOME-style menu and activation passed"


left_click_shows_options || fail "a left click on the icon did not show the options window"
xdotool windowminimize "$(shown 'Tolvar - Vavi')"
wait_for 10 options_hidden || fail "the minimize box did not hide the options window"
left_click_shows_options || fail "a left click did not bring the window back from the tray"
echo "left click passed"

# A right click shows the menu that the item exports, drawn by the panel.
click_icon 3
wait_for 10 panel_menu_open || fail "a right click on the icon opened no menu of the panel's"
program_settled
[ -z "${TOLVAR_SCREENSHOTS:-}" ] || import -window root -crop 330x130+694+0 +repage "$TOLVAR_SCREENSHOTS/tray-xfce.png"
menu_open && fail "the program opened a menu of its own beside the panel's"
xdotool key Escape
wait_for 10 eval '! panel_menu_open' || fail "Escape did not close the panel's menu"
# A host that asks the program for its menu gets it at the pointer, on the icon.
sni_call ContextMenu >/dev/null || fail "ContextMenu failed"
wait_for 10 menu_open || fail "ContextMenu opened no menu"
xdotool key Escape
wait_for 10 eval '! menu_open' || fail "Escape did not close the menu"

sni_menu_layout | grep -q '"label" s "_Options".*"label" s "_View Log".*"label" s "_Shut Down"' \
    || fail "the exported menu is $(sni_menu_layout)"
xdotool windowminimize "$(shown 'Tolvar - Vavi')"
wait_for 10 options_hidden || fail "the options window did not go back to the tray"
sni_menu_click "View Log" >/dev/null || fail "no View Log in the exported menu"
wait_for 10 log_shown || fail "View Log did not show the log window"
sni_menu_click Options >/dev/null || fail "no Options in the exported menu"
wait_for 10 options_shown || fail "Options did not show the options window"
echo "menu passed"

# A panel that restarts gets the icon again.
session_stop "$panel_pid"
wait_for 10 eval '! sni_item_registered' || fail "the item outlived the panel"
session_xfce_panel
wait_for 10 sni_item_registered || fail "the restarted panel did not get the icon"
sni_menu_click "Shut Down" >/dev/null || fail "no Shut Down in the exported menu"
expect_clean_end "Shut Down"
expect_no_qt_warning "run 1"
echo "run 1 passed: left click, menu, restarted panel, Shut Down"

# Run 2: the panel comes after the program, which then shows its window once
# the wait for a notification area is over; the late panel gets the icon.
session_stop "$panel_pid"
start_tolvar
wait_for 20 options_shown || fail "run 2: without a tray the options window did not show"
session_xfce_panel
wait_for 10 sni_item_registered || fail "run 2: the late panel did not get the icon"
xdotool windowminimize "$(shown 'Tolvar - Vavi')"
wait_for 10 options_hidden || fail "run 2: the minimize box did not hide the options window"
sni_call Activate >/dev/null || fail "run 2: Activate failed"
wait_for 10 options_shown || fail "run 2: Activate did not show the options window"
sni_menu_click "Shut Down" >/dev/null || fail "run 2: no Shut Down in the exported menu"
expect_clean_end "run 2"
expect_no_qt_warning "run 2"
echo "run 2 passed: late panel"

# Run 3: Qt makes every icon of a process the kind of its first one. Here that
# is a D-Bus item; when an XEmbed tray takes the panel's place, nothing there
# leads back to a hidden window, so the minimize box only minimizes it.
start_tolvar
wait_for 15 sni_item_registered || fail "run 3: no item registered with the panel"
sni_call Activate >/dev/null || fail "run 3: Activate failed"
wait_for 10 options_shown || fail "run 3: Activate did not show the options window"
session_stop "$panel_pid"
session_trayer
window=$(shown 'Tolvar - Vavi')
xdotool windowminimize "$window"
iconic() { xprop -id "$window" WM_STATE | grep -q 'window state: Iconic'; }
wait_for 10 iconic || fail "run 3: the minimize box left the window $(xprop -id "$window" WM_STATE)"
kill -TERM "$tolvar_pid"
expect_clean_end "run 3"
expect_no_qt_warning "run 3"
echo "run 3 passed: an XEmbed tray after a StatusNotifier host"
