#!/bin/bash
# The real program as a native Wayland client: a headless sway with waybar's
# tray as the StatusNotifier host, everything run as an unprivileged user.
# Headless sway has no pointer: the item is driven through its D-Bus methods
# and exported menu as waybar drives it, and `swaymsg -t get_tree` tells which
# windows are shown and which has the focus.
#
#   wayland_e2e.sh PATH-TO-TOLVAR
#
# Exits 77 (skipped) when a tool is missing, 1 on the first failed check. With
# TOLVAR_SCREENSHOTS=DIR it leaves a screenshot of the icon and the window
# that a click on it shows there.
source "$(dirname "$0")/../support/desktop_session.sh"

session_need sway swaymsg waybar grim dbus-daemon busctl setpriv jq convert
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 \
    || { echo "SKIPPED: Qt's Wayland platform (qt6-wayland) is not installed"; exit 77; }
session_begin unprivileged
session_program "$1"
export QT_QPA_PLATFORM=wayland
session_bus
session_sway

# The program's windows as sway shows them, one line each: title, focused and
# the content's x, y, width and height on the screen.
windows()
{
    session_run swaymsg -t get_tree | jq -r --argjson pid "$tolvar_pid" '.. | objects | select(.pid? == $pid)
        | "\(.name)\t\(.focused)\t\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)"'
}
shown() { windows | grep -q "^$1	"; }
focused() { windows | grep -q "^$1	true	"; }
options_shown() { shown 'Tolvar - Vavi'; }
# The program has handled what came before (see program_settled) and flushed
# what it asked of sway then; sway's answer to a request of its own comes after
# it handled that.
sway_settled() { program_settled && session_run swaymsg -t get_version >/dev/null; }

# The log's text box fills the window: near its bottom edge the window shows
# the text box's background, as in its middle, not the window's own.
log_box_fills_window()
{
    local x y w h middle bottom
    read -r x y w h < <(windows | awk -F '\t' '$1 == "Tolvar - Log" { print $3 }')
    session_run grim "$HOME/screen.png" || return 1
    middle=$(convert "$HOME/screen.png" -format "%[pixel:p{$((x + w / 3)),$((y + h / 2))}]" info:)
    bottom=$(convert "$HOME/screen.png" -format "%[pixel:p{$((x + w / 3)),$((y + h - 8))}]" info:)
    [ "$middle" = "$bottom" ] || { echo "middle $middle, bottom $bottom of the log window at $x $y ${w}x$h"; return 1; }
}

# Run 1: waybar is there before the program.
session_waybar
start_tolvar
wait_for 15 sni_item_registered || fail "no item registered with waybar"
[ "$(sni_property Id)" = 's "Tolvar"' ] || fail "the item's Id is $(sni_property Id)"
sway_settled
[ -z "$(windows)" ] || fail "the program shows at start-up: $(windows)"

sni_call Activate >/dev/null || fail "Activate failed"
wait_for 10 focused 'Tolvar - Vavi' || fail "Activate did not show the options window: $(windows)"
[ -z "${TOLVAR_SCREENSHOTS:-}" ] || { session_run grim "$HOME/shot.png" && convert "$HOME/shot.png" -crop 764x590+260+0 +repage "$TOLVAR_SCREENSHOTS/tray-waybar.png"; }
echo "activation passed"

sni_menu_click "View Log" >/dev/null || fail "no View Log in the exported menu"
wait_for 10 focused 'Tolvar - Log' || fail "View Log did not show the log window: $(windows)"
wait_for 5 log_box_fills_window || fail "the log's text box does not fill its window"
# A menu item chosen in the host carries no token of the user's action, so the
# compositor need not raise the window; "Options" leaves it where the user put
# it, shown, and never has the compositor place it anew.
options_place() { windows | awk -F '\t' '$1 == "Tolvar - Vavi" { print $3 }'; }
placed=$(options_place)
session_run swaymsg "[pid=$tolvar_pid title=\"^Tolvar - Vavi\$\"] move position 20 60" >/dev/null
wait_for 5 eval '[ "$(options_place)" != "$placed" ]' || fail "the options window did not move: $(windows)"
place=$(options_place)
sni_menu_click Options >/dev/null || fail "no Options in the exported menu"
sway_settled
[ "$(options_place)" = "$place" ] || fail "Options moved the options window from $place: $(windows)"
sni_menu_click "View Log" >/dev/null
wait_for 10 focused 'Tolvar - Log' || fail "View Log did not bring the log window to the front: $(windows)"
wait_for 5 log_box_fills_window || fail "the log's text box does not fill its window when shown again"
echo "menu passed"

# A host that asks for the menu shows the exported one: the program opens no
# pop-up of its own, which Wayland would place in one of its windows.
before=$(windows | wc -l)
sni_call ContextMenu >/dev/null || fail "ContextMenu failed"
sway_settled
[ "$(windows | wc -l)" -eq "$before" ] || fail "ContextMenu opened a window: $(windows)"

# A waybar that restarts gets the icon again.
session_stop "$waybar_pid"
wait_for 10 eval '! sni_item_registered' || fail "the item outlived waybar"
session_waybar
wait_for 10 sni_item_registered || fail "the restarted waybar did not get the icon"
sni_menu_click "Shut Down" >/dev/null || fail "no Shut Down in the exported menu"
expect_clean_end "Shut Down"
expect_no_qt_warning "run 1"
echo "run 1 passed: activation, menu, log window, restarted waybar, Shut Down"

# Run 2: without a tray the options window shows itself after a while, and a
# waybar that starts later gets the icon.
session_stop "$waybar_pid"
start_tolvar
wait_for 20 options_shown || fail "run 2: without a tray the options window did not show"
session_waybar
wait_for 10 sni_item_registered || fail "run 2: the late waybar did not get the icon"
sni_call Activate >/dev/null || fail "run 2: Activate failed"
wait_for 10 focused 'Tolvar - Vavi' || fail "run 2: Activate did not bring the options window to the front"
sni_menu_click "Shut Down" >/dev/null || fail "run 2: no Shut Down in the exported menu"
expect_clean_end "run 2"
expect_no_qt_warning "run 2"
echo "run 2 passed: late waybar"
