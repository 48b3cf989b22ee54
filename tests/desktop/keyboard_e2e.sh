#!/bin/bash
# The whole round by keyboard alone, as a person who uses no pointer meets the
# real program: under Xvfb with openbox and no notification area, so the
# options window shows itself; every step is a key pressed with xdotool.
#   Run 1, the desktop's font: Alt+F and L show the log, Escape hides it; Alt+U,
#          a URL and Enter add a job; Alt+E, Alt+I, the two bounds and Alt+S
#          save it; Shift+F10 on the job list and V visit it (a loopback
#          server answers); Enter on the banner opens its link in a stand-in
#          browser; Alt+F and S shut down.
#   Run 2, a 144-dpi font without scaling: the windows grow to fit.
#
#   keyboard_e2e.sh PATH-TO-TOLVAR
#
# Exits 77 (skipped) when a tool is missing, 1 on the first failed check. With
# TOLVAR_SCREENSHOTS=DIR it leaves screenshots of both windows at both fonts there.
source "$(dirname "$0")/../support/desktop_session.sh"

session_need Xvfb openbox xdotool xwininfo xprop xdg-mime import convert python3
session_begin
session_program "$1"
export QT_QPA_PLATFORM=xcb
# No session bus: no notification area, and nothing to start one.
export DBUS_SESSION_BUS_ADDRESS=disabled:
session_x
session_openbox

# A loopback server: the ad endpoint, its image, and a site to visit. Each
# request's path goes to its log, one line each.
convert -size 473x65 xc:'#2a6a9e' -fill white -draw 'rectangle 20,20 452,44' "$work/banner.png"
session_start server python3 -c '
import http.server, sys
image = open(sys.argv[1], "rb").read()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        port = self.server.server_address[1]
        if self.path == "/tolvar/ads/Ads.php":
            body = ("0\n1\n2\n3\nhttp://127.0.0.1:%d/banner.png###http://127.0.0.1:%d/clicked\n" % (port, port)).encode()
        elif self.path == "/banner.png":
            body = image
        else:
            body = b"visited"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        print(self.path, flush=True)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()' "$work/banner.png"
requests=$work/logs/server.log
wait_for 10 grep -q '[0-9]' "$requests" || fail "the loopback server did not start"
port=$(head -n 1 "$requests")
export TOLVAR_AD_HOST=127.0.0.1:$port
site="http://127.0.0.1:$port/site"

# A stand-in browser, the desktop's default for web addresses: it writes its arguments.
browser_calls=$work/browser-calls
mkdir -p "$XDG_DATA_HOME/applications" "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$browser_calls" >"$work/bin/standin-browser"
chmod +x "$work/bin/standin-browser"
printf '[Desktop Entry]\nType=Application\nName=Stand-in\nExec=%s %%u\n' "$work/bin/standin-browser" \
    >"$XDG_DATA_HOME/applications/standin.desktop"
xdg-mime default standin.desktop x-scheme-handler/http text/html || fail "xdg-mime could not set the browser"

shown() { xdotool search --all --onlyvisible --pid "$tolvar_pid" --name "^$1\$" 2>/dev/null | head -n 1; }
options_shown() { [ -n "$(shown 'Tolvar - Vavi')" ]; }
log_shown() { [ -n "$(shown 'Tolvar - Log')" ]; }
log_hidden() { ! log_shown; }
options_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(shown 'Tolvar - Vavi')" ]; }
# A pop-up menu of the program on the screen.
menu_open()
{
    local w
    for w in $(xdotool search --onlyvisible --pid "$tolvar_pid" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
    done
    return 1
}
menu_closed() { ! menu_open; }
# The width and height of a window of the program.
size_of() { xwininfo -id "$(shown "$1")" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h }'; }
key() { xdotool key --clearmodifiers "$@"; }
screenshot() { [ -z "${TOLVAR_SCREENSHOTS:-}" ] || import -window "$(shown "$1")" "$TOLVAR_SCREENSHOTS/$2"; }
visits() { grep -c "^/site\$" "$requests"; }

# ---- Run 1: the desktop's font ----
start_tolvar "$(printf '[Options]\r\njobs=0\r\n')"
wait_for 20 options_shown || fail "without a notification area the options window did not show"
wait_for 10 grep -q '^/banner.png$' "$requests" || fail "the banner was not fetched"
wait_for 10 options_active || fail "the options window did not take the keyboard"
default_size=$(size_of 'Tolvar - Vavi')

key alt+f
wait_for 10 menu_open || fail "Alt+F opened no menu"
key l
wait_for 10 log_shown || fail "L in the File menu did not show the log"
screenshot 'Tolvar - Log' keyboard-log.png
key Escape
wait_for 10 log_hidden || fail "Escape did not close the log"
wait_for 10 options_active || fail "the options window did not get the keyboard back"

key alt+u
xdotool type --delay 20 "$site"
key Return
key alt+e alt+i
xdotool type --delay 20 2
key Tab
xdotool type --delay 20 3
key alt+s
saved() { grep -q "^url=$site" "$jobfile" && grep -q '^enabled=True' "$jobfile" \
    && grep -q '^lower=2' "$jobfile" && grep -q '^upper=3' "$jobfile"; }
wait_for 10 saved || fail "the job was not saved as typed: $(tr -d '\r' <"$jobfile")"
screenshot 'Tolvar - Vavi' keyboard-options.png

# A button's Alt key presses it and leaves the focus where it was: in the upper
# bound. Tab goes on to Save Changes, the banner, the filter box, Failing only,
# and round to the job list.
key Tab Tab Tab Tab Tab shift+F10
wait_for 10 menu_open || fail "Shift+F10 on the job list opened no menu"
key v
wait_for 15 eval '[ "$(visits)" -eq 1 ]' || fail "Visit Now made no visit"
wait_for 10 grep -q " ==> $site" "$work/logs/tolvar.log" || fail "the visit has no line in the log"
wait_for 10 menu_closed || fail "the job list's menu stayed open"

# Back from the list, over Failing only and the filter box, to the banner, and Enter on it.
key shift+Tab shift+Tab shift+Tab Return
wait_for 10 grep -q . "$browser_calls" 2>/dev/null || fail "Enter on the banner started no browser"
[ "$(cat "$browser_calls")" = "http://127.0.0.1:$port/clicked" ] || fail "the browser got: $(cat "$browser_calls")"

key alt+f
wait_for 10 menu_open || fail "Alt+F opened no menu the second time"
key s
expect_clean_end "Shut Down from the keyboard"
echo "run 1 passed: the log, Add, Save Changes, Visit Now and the banner by keyboard alone"

# ---- Run 2: a 144-dpi font without scaling ----
QT_FONT_DPI=144 QT_ENABLE_HIGHDPI_SCALING=0 start_tolvar
wait_for 20 options_shown || fail "run 2: the options window did not show"
wait_for 10 options_active || fail "run 2: the options window did not take the keyboard"
read -r w0 h0 <<<"$default_size"
read -r w1 h1 <<<"$(size_of 'Tolvar - Vavi')"
((w1 * 10 >= w0 * 14 && h1 * 10 >= h0 * 14)) || fail "run 2: the window did not grow with the font: $w0x$h0, then $w1x$h1"
screenshot 'Tolvar - Vavi' keyboard-options-144dpi.png
key alt+f
wait_for 10 menu_open || fail "run 2: Alt+F opened no menu"
key l
wait_for 10 log_shown || fail "run 2: the log did not show"
screenshot 'Tolvar - Log' keyboard-log-144dpi.png
key Escape
wait_for 10 log_hidden || fail "run 2: Escape did not close the log"
wait_for 10 options_active || fail "run 2: the options window did not get the keyboard back"
key alt+f
wait_for 10 menu_open || fail "run 2: Alt+F opened no menu the second time"
key s
expect_clean_end "run 2"
echo "run 2 passed: at a 144-dpi font the window is ${w1}x${h1}, at the desktop's ${w0}x${h0}"
