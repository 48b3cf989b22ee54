#!/bin/bash
# A job that fails and recovers, as a person sees it: the real program visits a
# loopback server that answers 200, then 503 twice, then 200 ("Visit Now" from
# the job list's menu, driven with xdotool).
#   Run 1: the Xfce panel (a StatusNotifier host) and xfce4-notifyd on a session
#          bus: one notification when the job starts failing and one when it
#          recovers; the item's icon and tooltip, read over D-Bus, change and
#          change back.
#   Run 2: trayer (XEmbed) and no session bus: a balloon at the icon instead,
#          a click on it shows the job; the icon's pixels change and change back.
#
#   health_e2e.sh PATH-TO-TOLVAR
#
# Exits 77 (skipped) when a tool is missing, 1 on the first failed check. With
# TOLVAR_SCREENSHOTS=DIR it leaves screenshots of the job list, the tray's
# warning mark and a notification there.
source "$(dirname "$0")/../support/desktop_session.sh"

notifyd=/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd
session_need Xvfb openbox xfce4-panel trayer dbus-daemon dbus-monitor busctl xdotool xwininfo import convert python3
python3 -c "import Xlib" 2>/dev/null || { echo "SKIPPED: python3-xlib is not installed (scripts/bootstrap installs it)"; exit 77; }
[ -x "$notifyd" ] || { echo "SKIPPED: xfce4-notifyd is not installed (scripts/bootstrap installs it)"; exit 77; }
session_begin
session_program "$1"
export QT_QPA_PLATFORM=xcb
session_x
session_openbox

# Three jobs: the site (row 0), a disabled job at a port where nothing listens
# (row 1) and an enabled job that is not due for half an hour (row 2).
jobs()
{
    printf '[Options]\r\njobs=3\r\n'
    printf '[Job0]\r\nurl=%s\r\nactivated=True\r\nenabled=True\r\nlower=30\r\nupper=30\r\n' "$site"
    printf '[Job1]\r\nurl=http://127.0.0.1:9/\r\nactivated=True\r\nenabled=False\r\nlower=30\r\nupper=30\r\n'
    printf '[Job2]\r\nurl=http://example.test/\r\nactivated=True\r\nenabled=True\r\nlower=30\r\nupper=30\r\n'
}

screenshot() { [ -z "${TOLVAR_SCREENSHOTS:-}" ] || { sleep 1; import -window root "$@"; }; }

# ---- Run 1: the Xfce panel and xfce4-notifyd ----
session_bus
session_start notifyd "$notifyd"
wait_for 15 session_run busctl --user status org.freedesktop.Notifications >/dev/null 2>&1 \
    || fail "xfce4-notifyd did not take the bus name"
session_start notify-calls dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'"
notify_calls="$work/logs/notify-calls.log"
notifications() { grep -c 'member=Notify' "$notify_calls"; }
# notified COUNT TEXT: waits for the COUNTth notification, then checks that it
# is the last one so far (none came between) and that it says TEXT.
notified()
{
    wait_for 10 eval '[ "$(notifications)" -ge '"$1"' ]' || fail "no notification: $2"
    [ "$(notifications)" -eq "$1" ] || fail "$(notifications) notifications where $1 were due: $(grep string "$notify_calls")"
    grep -A 4 'member=Notify' "$notify_calls" | grep 'string "http' | sed -n "$1p" | grep -qF "string \"$2\"" \
        || fail "notification $1 says $(grep string "$notify_calls")"
}
session_xfce_panel
start_status_server 200 503 503 200
start_tolvar "$(jobs)"
wait_for 15 sni_item_registered || fail "no item registered with the panel"
plain_icon=$(sni_property IconPixmap | md5sum)
tooltip() { sni_property ToolTip; }
[[ "$(tooltip)" != *failing* ]] || fail "the tooltip tells of trouble at start-up: $(tooltip)"

sni_call Activate >/dev/null || fail "Activate failed"
# The item's properties are read from the program after the visit's line,
# which it writes before it tells of the outcome: they show what it told. A
# notification that should not come is looked for once a later one came.
visit_now 1
[ "$(sni_property IconPixmap | md5sum)" = "$plain_icon" ] || fail "a disabled job's failure changed the icon"
visit_now 0 # 200
visit_now 0 # 503
notified 1 "${site} is failing: 503 Service Unavailable" # and none for the disabled job or the 200
[[ "$(tooltip)" == *"Tolvar\\n1 of 2 jobs failing"* ]] || fail "the tooltip is $(tooltip)"
[ "$(sni_property IconPixmap | md5sum)" != "$plain_icon" ] || fail "the icon has no warning mark"
screenshot -crop 400x140+624+30 +repage "${TOLVAR_SCREENSHOTS:-}/health-notification.png"
screenshot -crop 120x40+904+0 +repage "${TOLVAR_SCREENSHOTS:-}/health-tray-mark.png"
visit_now 0 # 503 again: quiet
visit_now 0 # 200
notified 2 "${site} answers again: 200 OK" # and none for the second 503
[[ "$(tooltip)" != *failing* ]] || fail "the tooltip still tells of trouble: $(tooltip)"
[ "$(sni_property IconPixmap | md5sum)" = "$plain_icon" ] || fail "the icon did not come back"
window=$(x_shown 'Tolvar - Vavi')
if [ -n "${TOLVAR_SCREENSHOTS:-}" ]; then
    xdotool mousemove 0 200
    sleep 0.5
    import -window "$window" "$TOLVAR_SCREENSHOTS/health-list.png"
fi
wait_for 10 grep -qF " ==> ${site}  [503 Service Unavailable" "$work/program/tolvar.log" || fail "the history holds no failed visit"
sni_menu_click "Shut Down" >/dev/null || fail "no Shut Down in the exported menu"
expect_clean_end "run 1"
session_stop "$panel_pid"
session_stop "$server_pid"
echo "run 1 passed: StatusNotifier item and xfce4-notifyd"

# ---- Run 2: trayer and no session bus: the tray's balloon ----
export DBUS_SESSION_BUS_ADDRESS=disabled:
session_trayer
start_status_server 200 503 503 200
rm -f "$work/program/tolvar.log"*
start_tolvar "$(jobs)"
# The icon is the program's window in the tray. A balloon is a window of the
# program whose title is its notice, which names the site (a tooltip of the icon
# bears the program's name). It shows for ten seconds: a watcher on the X event
# stream notes every window of the program that shows, with its title, so a
# balloon that came and went is still counted however busy the machine is.
icon_window() { x_tray_icons '"tolvar" "Tolvar"' | head -n 1; }
# icon_image FORMAT: the icon's image, from the window that the tray shows now;
# fails while it shows none (trayer can unmap it as it lays itself out), where
# import with no window would wait for one to be picked with the mouse.
icon_image() { local w; w=$(icon_window); [ -n "$w" ] && import -window "$w" "$1" 2>/dev/null; }
icon_pixels() { (set -o pipefail; icon_image rgb:- | md5sum); }
icon_drawn() { [ "$(icon_image png:- | identify -format '%k' - 2>/dev/null)" -gt 1 ] 2>/dev/null; }
icon_marked() { local now; now=$(icon_pixels) && [ "$now" != "$plain_icon" ]; }
session_start windows python3 "$(dirname "$0")/../support/x_windows_shown.py" "$tolvar_pid"
shown=$work/logs/windows.log
wait_for 10 grep -qx watching "$shown" || fail "run 2: the window watcher did not start"
# The balloons so far, one line each: the window's id, its kind and its title.
balloons() { awk -F '\t' -v site="$site" 'index($3, site)' "$shown"; }
balloon_count() { balloons | wc -l; }
# The job list's menus so far: one for each Visit Now.
menus_shown() { awk -F '\t' '$2 == "popup"' "$shown" | wc -l; }
# no_balloon COUNT WHY, run while a Visit Now's menu is open: the program shows
# that menu after whatever it showed for the visit before, so once the watcher
# has seen the menu (one for each visit so far, and this one), any balloon for
# that visit has been seen too: there are still COUNT.
no_balloon()
{
    wait_for 10 eval '[ "$(menus_shown)" -gt "$(visits)" ]' || fail "run 2: the watcher did not see the job list's menu"
    [ "$(balloon_count)" -eq "$1" ] || fail "run 2: $2: $(balloons | tail -n 1)"
}
# ballooned COUNT TEXT: waits for the COUNTth balloon, then checks that it is
# the last so far and that it says TEXT; its window is in balloon.
ballooned()
{
    local said
    wait_for 10 eval '[ "$(balloon_count)" -ge '"$1"' ]' || fail "run 2: no balloon: $2"
    [ "$(balloon_count)" -eq "$1" ] || fail "run 2: $(balloon_count) balloons where $1 were due: $(balloons)"
    balloon=$(balloons | sed -n "$1p" | cut -f 1)
    said=$(balloons | sed -n "$1p" | cut -f 3)
    [ "$said" = "$2" ] || fail "run 2: balloon $1 says $said"
}
balloon_gone() { ! xwininfo -id "$balloon" 2>/dev/null | grep -q 'Map State: IsViewable'; }
wait_for 15 eval '[ -n "$(icon_window)" ]' || fail "run 2: no icon embedded in the tray"
wait_for 10 icon_drawn || fail "run 2: the icon was not drawn"
wait_for 10 eval 'plain_icon=$(icon_pixels)' || fail "run 2: the icon could not be read"
xdotool mousemove --window "$(icon_window)" 8 8 click --repeat 2 --delay 80 1
visit_now 0 # 200
visit_now 0 no_balloon 0 "a balloon for a job that answers" # 503
ballooned 1 "${site} is failing: 503 Service Unavailable"
# A click on the balloon takes it away and leaves the options window shown
# (sending the window to the tray first is the tray test's).
xdotool mousemove --window "$balloon" 40 20 click 1
wait_for 10 balloon_gone || fail "run 2: the balloon stayed after its click"
options_shown || fail "run 2: after a click on the balloon the options window is not shown"
wait_for 10 icon_marked || fail "run 2: the icon has no warning mark"
visit_now 0 # 503 again: quiet
visit_now 0 no_balloon 1 "a balloon for a job that keeps failing" # 200
ballooned 2 "${site} answers again: 200 OK"
kill -TERM "$tolvar_pid"
expect_clean_end "run 2"
echo "run 2 passed: XEmbed tray and its balloon"
