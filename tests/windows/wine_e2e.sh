#!/bin/bash
# tolvar.exe as a Windows user meets it, under wine in Xvfb with trayer as the
# notification area (wine puts its tray icons in an XEmbed tray): the icon and a
# double-click, a visit of a loopback server and its log line, "Start with
# Windows" in the registry, and the job file that "Shut Down" and the end of the
# Windows session save, read back by Windows' own profile functions.
#
#   wine_e2e.sh TOLVAR.EXE PROFILE_PROBE.EXE DESKTOP_HOLDER.EXE
#
# It makes its own wine prefix (a copy of TOLVAR_WINE_TEMPLATE when that names
# one, see wine-run) and display, so it runs alone as well as in the suite.
# Set TOLVAR_SCREENSHOTS to a folder to keep screenshots of the options window
# and the tray menu there. Exits 77 (skipped) when a tool is missing.
set -u
exe=$1
probe=$2
holder=$3
source "$(dirname "$0")/../support/desktop_session.sh"
session_need wine wineserver Xvfb trayer xdotool xwininfo python3 import
session_begin
prefix=$work/prefix
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null; session_end' EXIT

# A prefix of this test's own, so that its desktop process (explorer.exe, which
# holds the tray icons) starts on this display.
"$(dirname "$0")/wine-run" --new-prefix "$prefix" || fail "no wine prefix could be made"
export WINEPREFIX=$prefix WINEDEBUG=-all
folder=$prefix/drive_c/Tolvar
mkdir -p "$folder"
cp "$exe" "$folder/tolvar.exe"
jobfile=$folder/tvJobs.dat
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

session_x
session_openbox
# A notification area of a fixed width, as the taskbar's is. When an icon
# docks, wine stands in windows of its own for the tray's windows around it,
# and misses some later changes of their size: a panel that grows for its
# first icon once they are made stays as narrow as before in wine's eyes, and
# a click on the icon goes to the panel's frame instead.
session_start trayer trayer --edge top --align right --widthtype pixel --width 64 --height 32 --SetDockType true
wait_for 15 xdotool search --classname '^panel$' >/dev/null || fail "trayer did not start"

# A loopback server that answers every visit with 200.
session_start server python3 -u -m http.server --bind 127.0.0.1 0 --directory "$work"
wait_for 15 grep -q 'port [0-9]' "$work/logs/server.log" || fail "the loopback server did not start"
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/logs/server.log" | head -n 1)
url=http://127.0.0.1:$port/

# Windows of the program on the screen, one line each: id override width height.
# The tray icon is a window of wine's desktop process (explorer.exe) in trayer.
program_windows() {
    local w
    for w in $(xdotool search --onlyvisible --classname '^tolvar.exe$' 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | awk -v id="$w" '
            /Override Redirect State:/ { o = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF }
            END { if (w > 1) print id, o, w, h }'
    done
}
icon_window() { x_tray_icons '"explorer.exe"' | tail -n 1; }
options_window() { xdotool search --onlyvisible --name '^Tolvar - ' 2>/dev/null | head -n 1; }
menu_window() { program_windows | awk '$2 == "yes" && $3 > 64 { print $1; exit }'; }
has_icon() { [ -n "$(icon_window)" ]; }
options_shown() { [ -n "$(options_window)" ]; }
options_hidden() { [ -z "$(options_window)" ]; }
menu_open() { [ -n "$(menu_window)" ]; }
program_ended() { ! kill -0 "$tolvar_pid" 2>/dev/null; }
visited() { grep -q "==> $url  \[200 OK" "$work/logs/tolvar.log"; }
run_value() { wine reg query "$run_key" /v tolvar 2>/dev/null | tr -d '\r' | awk '$1 == "tolvar" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
registered() { [ -n "$(run_value)" ]; }
unregistered() { [ -z "$(run_value)" ]; }
screenshot() { [ -n "${TOLVAR_SCREENSHOTS:-}" ] && import -window root "$TOLVAR_SCREENSHOTS/$1"; true; }


start_tolvar() {
    # One job, due at the first minute tick.
    printf '[Options]\r\njobs=1\r\n[Job0]\r\nurl=%s\r\nactivated=True\r\nenabled=True\r\nlower=5\r\nupper=30\r\nrandom=1\r\n' "$url" >"$jobfile"
    session_start tolvar wine 'C:\Tolvar\tolvar.exe'
    tolvar_pid=$last_pid
    # Start-up ends with the log's first line. The end of the session during
    # start-up finds no jobs loaded yet to save, and a tray icon may be an
    # earlier run's that wine's desktop process has not yet taken away.
    wait_for 60 grep -q ': Tolvar Loaded' "$work/logs/tolvar.log" || fail "the program did not finish its start-up"
}

# The job file that the program saved on its way out: CR LF lines, read back
# by GetPrivateProfileString, with the job's countdown drawn anew.
expect_saved() {
    wait_for 30 program_ended || fail "$1: the program still runs"
    grep -q $'\r$' "$jobfile" || fail "$1: the job file's lines do not end with CR LF"
    [ "$(grep -c $'[^\r]$' "$jobfile")" -eq 0 ] || fail "$1: a line of the job file ends without CR"
    local read_url random
    read_url=$(wine "$probe" 'C:\Tolvar\tvJobs.dat' Job0 url | tr -d '\r')
    [ "$read_url" = "$url" ] || fail "$1: GetPrivateProfileString read the URL as '$read_url'"
    random=$(wine "$probe" 'C:\Tolvar\tvJobs.dat' Job0 random | tr -d '\r')
    [[ "$random" =~ ^[0-9]+$ ]] || fail "$1: GetPrivateProfileString read the countdown as '$random'"
}

# On Windows the taskbar is there before any program starts and stays between
# programs. Wine's desktop, with its process (explorer.exe, which holds the tray
# icons), lasts only while a program runs on it: the holder is that program for
# the whole test, so each run of Tolvar finds the notification area there.
session_start desktop wine "$holder"
wait_for 60 grep -q '^ready' "$work/logs/desktop.log" || fail "wine's desktop did not start"

# Run 1: the icon, a double-click, a visit, "Start with Windows", "Shut Down".
start_tolvar
wait_for 60 has_icon || fail "no icon in the tray"
options_hidden || fail "the options window shows at start-up"
# wine embeds the icon before its program has set it up: a double-click that
# comes too soon is tried again.
double_click_shows() {
    xdotool mousemove --window "$(icon_window)" 8 8 click --repeat 2 --delay 80 1
    wait_for 5 options_shown
}
wait_for 30 double_click_shows || fail "a double-click on the icon did not show the options window"
echo "the icon is in the tray, and a double-click shows the options window"

wait_for 90 visited || fail "the due job was not visited with its outcome in the log"
grep -q "GET / " "$work/logs/server.log" || fail "the server saw no visit"
echo "the due job visited the loopback server: $(grep -m 1 "==> $url" "$work/logs/tolvar.log" | tr -d '\r')"

# "Options" is the menu bar's second menu; "Start with Windows" the first of
# its two items of equal height ("Notify When Jobs Fail" the second).
window=$(options_window)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
read -r wx wy ww wh < <(x_geometry "$window")
menu_y=$((wy + 10))
xdotool mousemove $((wx + 70)) $menu_y click 1
wait_for 10 menu_open || fail "the Options menu did not open: $(x_under_pointer)"
screenshot windows-options-menu.png
read -r mx my mw mh < <(x_geometry "$(menu_window)")
xdotool mousemove $((mx + mw / 2)) $((my + mh / 4)) click 1
wait_for 10 registered || fail "\"Start with Windows\" wrote no Run value"
[ "$(run_value)" = '"C:\Tolvar\tolvar.exe"' ] || fail "the Run value is '$(run_value)'"
xdotool mousemove $((wx + 70)) $menu_y click 1
wait_for 10 menu_open || fail "the Options menu did not open again"
read -r mx my mw mh < <(x_geometry "$(menu_window)")
xdotool mousemove $((mx + mw / 2)) $((my + mh / 4)) click 1
wait_for 10 unregistered || fail "clearing \"Start with Windows\" left the Run value"
echo "\"Start with Windows\" writes the Run value and clearing it removes it"

xdotool windowminimize "$window"
wait_for 10 options_hidden || fail "the minimize box did not hide the options window"
# Under load the tray was once seen without the icon just after the window had
# gone (the click then went to the screen's corner): the click waits for it.
wait_for 10 has_icon || fail "no icon in the tray after the minimize box"
xdotool mousemove --window "$(icon_window)" 8 8 click 3
wait_for 10 menu_open || fail "a right-click on the icon did not open the tray menu: $(x_under_pointer); the program's windows: $(program_windows | paste -sd ',')"
screenshot windows-tray-menu.png
# "Shut Down" is the third of the menu's three items of equal height.
read -r mx my mw mh < <(x_geometry "$(menu_window)")
xdotool mousemove $((mx + mw / 2)) $((my + mh * 5 / 6)) click 1
expect_saved "Shut Down"
echo "\"Shut Down\" saved the job file with CR LF lines, which Windows reads back"

# Run 2: the end of the Windows session saves the job file as "Shut Down" does.
start_tolvar
wait_for 60 has_icon || fail "run 2: no icon in the tray"
# The job file was read at start-up; only a save at the end can bring it back.
rm "$jobfile"
wineboot --end-session >/dev/null 2>&1
[ -f "$jobfile" ] || { wait_for 30 program_ended; [ -f "$jobfile" ] || fail "the end of the session saved no job file"; }
expect_saved "the end of the session"
echo "the end of the Windows session saved the job file"
echo "all passed"
