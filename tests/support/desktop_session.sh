# Desktop sessions of their own for the end-to-end tests, sourced by them: a
# temporary home, an X server, a session bus, a window manager, tray hosts (the
# Xfce panel, waybar under a headless sway) and the unprivileged user that sway
# needs, plus helpers that drive a StatusNotifierItem as a host does. Every
# process started here is stopped by its pid when the test ends; no test meets
# the user's own display, bus or folders, nor another test.
#
# A test sources this file, calls session_need for its tools (a missing one
# skips the test with exit status 77), then session_begin.

set -u

# The session's tools are the system's own (scripts/bootstrap installs them),
# not whatever a user's PATH puts first: a version manager's shim for python3
# alone takes seconds to start on a busy machine.
export PATH=/usr/bin:/bin:$PATH

# session_need TOOL...: skips the test when a tool is missing.
session_need()
{
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is not installed (scripts/bootstrap installs it)"
            exit 77
        fi
    done
}

session_pids=()
session_user=()

# session_begin [unprivileged]: a work folder with a home, XDG folders and a
# runtime folder; with "unprivileged", everything that session_run starts runs
# as the user nobody when the test runs as root (sway refuses to run as root),
# and the work folder belongs to that user.
session_begin()
{
    work=$(mktemp -d)
    trap session_end EXIT
    export HOME=$work/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$work/program" "$work/logs"
    chmod 700 "$XDG_RUNTIME_DIR"
    # Nothing of the caller's desktop: not its display or bus, not a Qt
    # setting of its session (a style, a platform theme, an input method, a
    # scale), nothing by which Qt would take it for the desktop it runs on, and
    # no accessibility bus of GTK's own.
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SWAYSOCK TOLVAR_AD_HOST $(compgen -e | grep '^QT_') \
        XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID
    export NO_AT_BRIDGE=1 GTK_A11Y=none
    if [ "${1:-}" = unprivileged ] && [ "$(id -u)" -eq 0 ]; then
        session_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
        chmod 755 "$work"
        chown -R 65534:65534 "$work"/*
    fi
}

session_end()
{
    local i
    for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
        kill "${session_pids[i]}" 2>/dev/null
        wait "${session_pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}

# session_run COMMAND...: runs a command as the session's user.
session_run()
{
    "${session_user[@]}" "$@"
}

# session_start NAME COMMAND...: starts a command in the background as the
# session's user, its output in logs/NAME.log; its pid is in last_pid.
session_start()
{
    local name=$1
    shift
    # Emptied here, before the command starts: a caller that waits for the
    # command's first line never reads what an earlier one of that name wrote.
    : >"$work/logs/$name.log"
    "${session_user[@]}" "$@" >>"$work/logs/$name.log" 2>&1 &
    last_pid=$!
    session_pids+=("$last_pid")
}

# session_stop PID: stops one process that session_start started.
session_stop()
{
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# fail MESSAGE: ends the test with the message and the logs.
fail()
{
    echo "FAILED: $*"
    local log
    for log in "$work"/logs/*.log; do
        [ -s "$log" ] && sed "s|^|$(basename "$log" .log): |" "$log" | tail -n 40
    done
    exit 1
}

# wait_for SECONDS COMMAND...: polls until the command succeeds. SECONDS is
# ample on a quiet machine; the wait gives up only after TOLVAR_WAIT_SCALE
# (by default 4) times as long, as on a machine busy with a build a program or
# a desktop component can take that much longer, and a wait that succeeds
# ends as soon as it does.
wait_for()
{
    local deadline=$((SECONDS + $1 * ${TOLVAR_WAIT_SCALE:-4}))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# ---- X11 ----

session_x()
{
    # Xvfb chooses a free display and writes its number. Key auto-repeat is
    # off: on a busy machine xdotool's release of a key can come later than the
    # repeat delay, and a typed character would come twice.
    "${session_user[@]}" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -r 3>"$work/display" 2>"$work/logs/xvfb.log" &
    local xvfb=$!
    session_pids+=("$xvfb")
    # It writes the number once it takes connections; one that ends before
    # that fails at once, its log telling why, rather than at the deadline.
    x_started() { grep -q '[0-9]' "$work/display" || ! kill -0 "$xvfb" 2>/dev/null; }
    wait_for 15 x_started && grep -q '[0-9]' "$work/display" || fail "Xvfb did not start"
    export DISPLAY=:$(tr -dc '0-9' <"$work/display")
}

session_openbox()
{
    session_start openbox openbox
    # The window manager is up once it names its check window on the root window.
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wait_for 15 wm_ready || fail "openbox did not start"
}

# The program's windows are told apart by what they are, never by their size:
# by title, by the kind that Qt gives them in _NET_WM_WINDOW_TYPE, or by the
# tray that holds them.

# x_shown TITLE: the program's shown window with that title (a pattern).
x_shown() { xdotool search --all --onlyvisible --pid "$tolvar_pid" --name "^$1\$" 2>/dev/null | head -n 1; }

# x_activate WINDOW: makes the window the active one and waits until it holds
# the keyboard focus, which the window manager gives it in a step of its own:
# keys pressed before then go elsewhere, and the window manager's own keys
# (alt+F4) act on the window that has the focus.
x_activate()
{
    xdotool windowactivate --sync "$1" 2>/dev/null
    wait_for 10 x_has_focus "$1" || fail "window $1 did not get the keyboard focus: it is on $(xdotool getwindowfocus 2>/dev/null), and $(xdotool getactivewindow 2>/dev/null) is active"
}

x_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# x_kind WINDOW: what the window is: "tooltip" (Qt's tooltips and balloons),
# "embedded" (a window that the window manager leaves alone, inside another
# program's window, as a tray icon is), "popup" (any other window that the
# window manager leaves alone: a menu), or else the first kind that
# _NET_WM_WINDOW_TYPE gives it, in lower case (normal, dialog...).
x_kind()
{
    local types
    types=$(xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null)
    if [[ "$types" == *_NET_WM_WINDOW_TYPE_TOOLTIP* ]]; then
        echo tooltip
    elif xwininfo -id "$1" 2>/dev/null | grep -q 'Override Redirect State: yes'; then
        if xwininfo -children -id "$1" 2>/dev/null | grep -q '^ *Parent window id: .*(the root window)'; then
            echo popup
        else
            echo embedded
        fi
    else
        sed -n 's/^[^=]*= _NET_WM_WINDOW_TYPE_\([A-Z_]*\).*/\1/p' <<<"$types" | tr A-Z a-z
    fi
}

# x_program_windows KIND: the program's shown windows of that kind (a pattern).
x_program_windows()
{
    local w
    for w in $(xdotool search --onlyvisible --pid "$tolvar_pid" 2>/dev/null); do
        [[ "$(x_kind "$w")" == $1 ]] && echo "$w"
    done
}

# The program's pop-up menu, once it is shown.
x_menu() { x_program_windows popup | head -n 1; }
x_menu_open() { [ -n "$(x_menu)" ]; }
x_menu_closed() { [ -z "$(x_menu)" ]; }

# x_under_pointer: where the pointer is and what window is under it, for a
# failure's message.
x_under_pointer()
{
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell 2>/dev/null)"
    echo "the pointer at ${X:-?},${Y:-?} over $(xprop -id "${WINDOW:-0}" WM_CLASS WM_NAME 2>/dev/null | tr '\n' ' ')"
}

# x_geometry WINDOW: x y width height of the window on the screen.
x_geometry()
{
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

# x_tray_icons CLASS: the shown windows of that class (the text of xwininfo's
# '("instance" "class")') that trayer holds, one a line.
x_tray_icons()
{
    local panel w
    panel=$(xdotool search --classname '^panel$' 2>/dev/null | head -n 1)
    [ -n "$panel" ] || return 0
    for w in $(xwininfo -tree -id "$panel" 2>/dev/null | awk -v class="$1" 'index($0, class) { print $1 }'); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$w"
    done
}

# ---- The session bus and StatusNotifier hosts ----

session_bus()
{
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
    session_start bus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
    wait_for 15 session_run busctl --user status org.freedesktop.DBus >/dev/null 2>&1 || fail "the session bus did not start"
}

# session_a11y: the accessibility bus, as a screen reader finds it, turned on
# as a screen reader turns it on. Qt programs started after it show their
# windows there; atspi_text.py reads them.
session_a11y()
{
    session_start a11y /usr/libexec/at-spi-bus-launcher --launch-immediately
    wait_for 15 session_run busctl --user status org.a11y.Bus >/dev/null 2>&1 || fail "the accessibility bus did not start"
    session_run busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true \
        || fail "the accessibility bus could not be turned on"
}

# atspi_text TITLE: what a screen reader finds in the program's window of that
# title, one "role: name" a line.
atspi_text() { session_run python3 "$(dirname "${BASH_SOURCE[0]}")/atspi_text.py" "$tolvar_pid" "$1"; }

# A StatusNotifier host is there once the watcher says that one registered.
sni_host_registered()
{
    session_run busctl --user get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered 2>/dev/null | grep -q true
}

# The bus name of the one item registered with the watcher, or nothing.
sni_item()
{
    session_run busctl --user get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null \
        | awk '$2 == 1 { gsub(/"/, "", $3); sub(/\/.*/, "", $3); print $3 }'
}
sni_item_registered() { [ -n "$(sni_item)" ]; }

# sni_call METHOD: calls a method of the item as a host does for a click
# (Activate, SecondaryActivate, ContextMenu), at the point x 1000, y 10.
sni_call()
{
    session_run busctl --user call "$(sni_item)" /StatusNotifierItem org.kde.StatusNotifierItem "$1" ii 1000 10
}

# sni_property NAME: a property of the item, as busctl prints it.
sni_property()
{
    session_run busctl --user get-property "$(sni_item)" /StatusNotifierItem org.kde.StatusNotifierItem "$1"
}

# sni_menu_call METHOD SIGNATURE ARGS...: a method of the item's exported menu.
sni_menu_call()
{
    session_run busctl --user call "$(sni_item)" "$(sni_property Menu | awk '{ gsub(/"/, "", $2); print $2 }')" \
        com.canonical.dbusmenu "$@"
}

# A call that the program answers in its event loop: once it returns, the
# program has handled every call and click that came before it, and what it
# showed for them is on its way to the display server.
program_settled() { sni_property Id >/dev/null; }

# The item's exported menu as busctl prints its layout.
sni_menu_layout() { sni_menu_call GetLayout iias 0 -- -1 0; }

# sni_menu_click LABEL: clicks the item of the exported menu with that label
# (its access key's underscore left out), as a host does when the user chooses it.
sni_menu_click()
{
    local layout id
    layout=$(sni_menu_layout) || return 1
    # Each entry reads: (ia{sv}av) ID COUNT "name" TYPE VALUE ... "label" s "LABEL" ...
    id=$(printf '%s\n' "$layout" | awk -v RS='[(]ia[{]sv[}]av[)]' -v label="$1" '
        match($0, /"label" s "[^"]*"/) { l = substr($0, RSTART + 11, RLENGTH - 12); gsub(/_/, "", l); if (l == label) print $1 }')
    [ -n "$id" ] || return 1
    sni_menu_call Event isvu "$id" clicked s "" 0
}

# session_xfce_panel: the Xfce panel along the top edge, with a separator that
# fills it and the notification area at its right end.
session_xfce_panel()
{
    local config=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
    if [ ! -f "$config/xfce4-panel.xml" ]; then
        mkdir -p "$config"
        cat >"$config/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
EOF
    fi
    session_start xfce4-panel xfce4-panel --disable-wm-check
    panel_pid=$last_pid
    wait_for 20 sni_host_registered || fail "the Xfce panel registered no StatusNotifier host"
}

# session_trayer: an XEmbed tray along the top edge (trayer sometimes gives up
# when it starts on a busy machine: it gets three tries).
session_trayer()
{
    local try
    tray_shown() { xdotool search --classname '^panel$' >/dev/null; }
    for try in 1 2 3; do
        session_start trayer trayer --edge top --align right --widthtype request --height 32 --SetDockType true
        trayer_pid=$last_pid
        wait_for 10 tray_shown && return 0
        session_stop "$trayer_pid"
    done
    fail "trayer did not start"
}

# ---- Wayland ----

# session_sway: a headless sway with one 1024x768 output, no bar, and windows
# that come to the front when they ask to.
session_sway()
{
    mkdir -p "$XDG_CONFIG_HOME/sway"
    cat >"$XDG_CONFIG_HOME/sway/config" <<'EOF'
xwayland disable
output HEADLESS-1 resolution 1024x768
focus_on_window_activation focus
EOF
    [ ${#session_user[@]} -eq 0 ] || chown -R 65534:65534 "$XDG_CONFIG_HOME"
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        session_start sway sway --config "$XDG_CONFIG_HOME/sway/config"
    sway_ready()
    {
        local socket
        socket=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n 1)
        [ -n "$socket" ] && export SWAYSOCK=$socket && session_run swaymsg -t get_version >/dev/null 2>&1
    }
    wait_for 20 sway_ready || fail "sway did not start"
    export WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v lock | head -n 1)")
}

# session_waybar: waybar along the top edge with only its tray module.
session_waybar()
{
    mkdir -p "$XDG_CONFIG_HOME/waybar"
    cat >"$XDG_CONFIG_HOME/waybar/config" <<'EOF'
{ "layer": "top", "position": "top", "height": 30, "modules-right": ["tray"], "tray": { "icon-size": 22, "spacing": 8 } }
EOF
    printf '* { font-family: sans-serif; font-size: 13px; }\nwindow#waybar { background: #2e3440; }\n' \
        >"$XDG_CONFIG_HOME/waybar/style.css"
    [ ${#session_user[@]} -eq 0 ] || chown -R 65534:65534 "$XDG_CONFIG_HOME"
    session_start waybar waybar --config "$XDG_CONFIG_HOME/waybar/config" --style "$XDG_CONFIG_HOME/waybar/style.css"
    waybar_pid=$last_pid
    wait_for 20 sni_host_registered || fail "waybar registered no StatusNotifier host"
}

# ---- The program ----

# session_program BINARY: a copy of the program with one job, in a folder of
# the session's user.
session_program()
{
    cp "$1" "$work/program/tolvar"
    jobfile=$work/program/tvJobs.dat
    [ ${#session_user[@]} -eq 0 ] || chown -R 65534:65534 "$work/program"
}

# start_tolvar [JOBS]: starts the program with the job file JOBS, by default
# one job at a port where nothing listens.
start_tolvar()
{
    if [ $# -gt 0 ]; then
        printf '%s' "$1" >"$jobfile"
    else
        printf '[Options]\r\njobs=1\r\n[Job0]\r\nurl=http://127.0.0.1:9/\r\nactivated=True\r\nenabled=True\r\nlower=5\r\nupper=30\r\n' >"$jobfile"
    fi
    [ ${#session_user[@]} -eq 0 ] || chown 65534:65534 "$jobfile"
    session_start tolvar "$work/program/tolvar"
    tolvar_pid=$last_pid
}

# start_status_server STATUS...: a loopback server that answers each request
# with the next status of the list, the last for ever; its address is in site.
start_status_server()
{
    session_start server python3 -c '
import http.server, sys
statuses = [int(status) for status in sys.argv[1:]]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(statuses.pop(0) if len(statuses) > 1 else statuses[0])
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()' "$@"
    server_pid=$last_pid
    wait_for 10 grep -q '[0-9]' "$work/logs/server.log" || fail "the loopback server did not start"
    site="http://127.0.0.1:$(head -n 1 "$work/logs/server.log")/"
}

options_shown() { [ -n "$(x_shown 'Tolvar - Vavi')" ]; }
visits() { grep -c ' ==> ' "$work/logs/tolvar.log"; }

# visit_now ROW [CHECK...]: "Visit Now" from the menu of a row of the job list,
# shown by the options window; waits for the visit's line in the log. The
# program tells of the visit's outcome after that line, in the same pass of its
# event loop: CHECK, when given, runs once the menu is open, which the program
# shows in a later pass, after everything it showed for the visit before.
visit_now()
{
    local row=$1 window before=$(visits)
    shift
    wait_for 10 options_shown || fail "the options window is not shown"
    window=$(x_shown 'Tolvar - Vavi')
    x_activate "$window"
    # The rows are 16 pixels high, below the menu bar, the frame's caption and the filter row.
    xdotool mousemove --window "$window" 60 $((72 + 16 * row)) click 1 click 3
    wait_for 10 x_menu_open || fail "the job list's menu did not open for row $row: $(x_under_pointer)"
    [ $# -eq 0 ] || "$@"
    xdotool key Down Return
    wait_for 10 x_menu_closed || fail "the job list's menu stayed open"
    wait_for 15 eval '[ "$(visits)" -gt '"$before"' ]' || fail "Visit Now of row $row made no visit"
}

program_ended() { ! kill -0 "$tolvar_pid" 2>/dev/null; }

# The program ended by itself with status 0 and saved the countdowns.
expect_clean_end()
{
    wait_for 15 program_ended || fail "$1: the program still runs"
    wait "$tolvar_pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "$1: exit status $status"
    grep -q '^random=' "$jobfile" || fail "$1: the job file holds no countdowns"
}

# Qt wrote no warning: the program's output holds only its log lines.
expect_no_qt_warning()
{
    local other
    other=$(grep -v -E '^[0-9/.: -]+(: Tolvar Loaded| ==> | ===> ERROR:)' "$work/logs/tolvar.log")
    [ -z "$other" ] || fail "$1: the program wrote: $other"
}
