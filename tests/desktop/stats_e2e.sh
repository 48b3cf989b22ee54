#!/bin/bash
# A job's statistics, as a person sees them: the real program under Xvfb with
# trayer and openbox visits a loopback server that answers 200, then 503 twice,
# then 200 twice ("Visit Now" from the job list's menu, driven with xdotool).
# "Statistics..." from the same menu opens the job's window after the first
# visit; it follows the visits that come after, and ends by showing the outage
# with its start, its end and its two failed visits, and an uptime of 3
# answered visits of 5. The window's text is read as a screen reader reads it,
# over the accessibility bus.
#
#   stats_e2e.sh PATH-TO-TOLVAR
#
# Exits 77 (skipped) when a tool is missing, 1 on the first failed check. With
# TOLVAR_SCREENSHOTS=DIR it leaves a screenshot of the window there.
source "$(dirname "$0")/../support/desktop_session.sh"

session_need Xvfb openbox trayer dbus-daemon busctl xdotool xwininfo import python3
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi2-core is not installed (scripts/bootstrap installs it)"; exit 77; }
python3 -c 'import dbus' 2>/dev/null || { echo "SKIPPED: python3-dbus is not installed (scripts/bootstrap installs it)"; exit 77; }
session_begin
session_program "$1"
# Times in the window as the C locale writes them in UTC ("12/17/26
# 09:35:15", as the log does), which date(1) reads back.
export QT_QPA_PLATFORM=xcb TZ=UTC LC_ALL=C
session_x
session_openbox
session_bus
session_a11y
session_trayer
start_status_server 200 503 503 200
# One job, not due for half an hour; no notifications, whose bubbles would
# cover the windows.
start_tolvar "$(printf '[Options]\r\njobs=1\r\nnotify=False\r\n[Job0]\r\nurl=%s\r\nactivated=True\r\nenabled=True\r\nlower=30\r\nupper=30\r\n' "$site")"

icon_window() { x_tray_icons '"tolvar" "Tolvar"' | head -n 1; }
wait_for 15 eval '[ -n "$(icon_window)" ]' || fail "no icon embedded in the tray"
xdotool mousemove --window "$(icon_window)" 8 8 click --repeat 2 --delay 80 1
wait_for 10 options_shown || fail "a double-click on the icon did not show the options window"

title="Statistics - $site"
stats_window() { x_shown "$title"; }
# The window's text, as a screen reader reads it, in stats.txt.
stats_text() { atspi_text "$title" >"$work/stats.txt"; }
# stats_show LINE COUNT: the window shows that "role: name" line COUNT times.
stats_show() { stats_text && [ "$(grep -cxF "$1" "$work/stats.txt")" -eq "$2" ]; }

# timed_visit NAME: a visit whose start lies between NAME_from and NAME_to
# (seconds since the epoch).
timed_visit()
{
    printf -v "$1_from" '%s' "$(date +%s)"
    visit_now 0
    printf -v "$1_to" '%s' "$(date +%s)"
}

visit_now 0 # 200
window=$(x_shown 'Tolvar - Vavi')
xdotool mousemove --window "$window" 60 72 click 1 click 3
wait_for 10 x_menu_open || fail "the job list's menu did not open"
xdotool key s
wait_for 10 eval '[ -n "$(stats_window)" ]' || fail "Statistics... in the job list's menu showed no window"
wait_for 10 stats_show "label: 100.00 % of 1 visit" 4 || fail "the window does not show the first visit: $(cat "$work/stats.txt")"
# A screen reader names it as a window (a "frame"), not as a bare filler.
[ "$(head -n 1 "$work/stats.txt")" = "frame: $title" ] || fail "the window reads as $(head -n 1 "$work/stats.txt")"
grep -qx 'tree: Outages' "$work/stats.txt" || fail "the outages' list has no name: $(cat "$work/stats.txt")"
grep -qx 'tree item: .*' "$work/stats.txt" && fail "an outage before any visit failed: $(cat "$work/stats.txt")"

timed_visit failed # 503
visit_now 0 # 503
timed_visit answered # 200
visit_now 0 # 200
# Each batch of visits that the program records brings the window up to date:
# it shows the figures of all five once the last is recorded.
wait_for 15 stats_show "label: 60.00 % of 5 visits" 4 || fail "the uptime is not 3 of 5 visits: $(cat "$work/stats.txt")"
grep -qx 'label: Average .*, 1 outage' "$work/stats.txt" || fail "the summary does not count one outage: $(cat "$work/stats.txt")"

# The outages' list: one row of five cells (the column headers come first).
mapfile -t cells < <(sed -n 's/^tree item: //p' "$work/stats.txt")
[ ${#cells[@]} -eq 5 ] || fail "the outages' list holds ${#cells[@]} cells, not one row: $(cat "$work/stats.txt")"
started=$(date -d "${cells[0]}" +%s) || fail "the outage's start is no time: ${cells[0]}"
ended=$(date -d "${cells[1]}" +%s) || fail "the outage's end is no time: ${cells[1]}"
((failed_from <= started && started <= failed_to)) \
    || fail "the outage started at ${cells[0]}, not when the first 503 came ($(date -d "@$failed_from") to $(date -d "@$failed_to"))"
((answered_from <= ended && ended <= answered_to)) \
    || fail "the outage ended at ${cells[1]}, not when the next 200 came ($(date -d "@$answered_from") to $(date -d "@$answered_to"))"
# The shown times are whole seconds: the shown duration is their difference, give or take one.
lasted=$((ended - started))
[[ "${cells[2]}" =~ ^([0-9]+)\ s$ ]] && ((BASH_REMATCH[1] >= lasted - 1 && BASH_REMATCH[1] <= lasted + 1)) \
    || ((lasted >= 59)) || fail "the outage lasted ${cells[2]}, from ${cells[0]} to ${cells[1]}"
[ "${cells[3]}" = 2 ] || fail "the outage counts ${cells[3]} failed visits"
[ "${cells[4]}" = "503 Service Unavailable" ] || fail "the outage's first failure is ${cells[4]}"

xdotool windowactivate --sync "$(stats_window)" 2>/dev/null
if [ -n "${TOLVAR_SCREENSHOTS:-}" ]; then
    import -window "$(stats_window)" "$TOLVAR_SCREENSHOTS/stats-e2e.png"
fi
kill -TERM "$tolvar_pid"
expect_clean_end "the statistics window open"
echo "passed: the window followed five visits and shows their outage and uptime"
