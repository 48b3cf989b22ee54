#!/bin/bash
# The installer as a Windows user meets it, under wine in a prefix and an X
# display of this test's own: a silent install puts tolvar.exe and tolvar.com
# under Program Files with a Start menu entry and an uninstall key; the installed copy keeps
# its jobs in %APPDATA%\Tolvar; an uninstall while it runs removes nothing; once
# it has ended, a silent uninstall removes the files, the entry, the key and the
# user's Run value, and leaves the user's jobs.
#
#   installer_wine.sh PATH-TO-SETUP.EXE PATH-TO-TOLVAR.EXE VERSION
#
# Exits 77 (skipped) when a tool is missing.
set -u
installer=$1
exe=$2
version=$3
source "$(dirname "$0")/../support/desktop_session.sh"
session_need wine wineserver wineboot winepath winedbg Xvfb xdotool file
session_begin
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null; session_end' EXIT

installed='C:\Program Files\Tolvar'
folder=$WINEPREFIX/drive_c/Program\ Files/Tolvar
shortcut=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Tolvar.lnk
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvar'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# reg_value KEY NAME: the value's data, or nothing when it or its key is missing.
reg_value() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        awk -v name="$2" '$1 == name && $2 ~ /^REG_/ { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }'
}
key_exists() { wine reg query "$uninstall_key" >/dev/null 2>&1; }
program_window() { xdotool search --classname '^tolvar.exe$' >/dev/null 2>&1; }
# Ended as wine's server sees it, which lets go of its executable only then.
program_ended() {
    ! kill -0 "$tolvar_pid" 2>/dev/null && ! winedbg --command "info proc" 2>/dev/null | grep -q "'tolvar.exe'"
}
jobs_saved() { grep -q '^random=[0-9]' "$jobfile"; }
uninstalled() { [ ! -e "$folder" ] && [ ! -e "$shortcut" ] && ! key_exists; }

# A prefix of its own on this test's display, where wine's desktop process
# then runs; without the .NET and HTML engines, whose installers would ask.
session_x
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || fail "wineboot could not make a prefix"

echo "-- the installer"
file -b "$installer" | grep -q 'PE32+ .*x86-64' || fail "the installer is not a 64-bit program: $(file -b "$installer")"
wine "$installer" /S || fail "the silent install ended with status $?"
cmp -s "$exe" "$folder/tolvar.exe" || fail "Program Files\\Tolvar holds no tolvar.exe as built"
for file in tolvar.com uninstall.exe LICENSE.txt README.md THIRD-PARTY-NOTICES.txt; do
    [ -s "$folder/$file" ] || fail "Program Files\\Tolvar holds no $file"
done
[ -f "$shortcut" ] || fail "no Tolvar entry in the Start menu of all users"
grep -aq 'Tolvar\\tolvar.exe' "$shortcut" || fail "the Start menu entry does not start Program Files\\Tolvar\\tolvar.exe"
expect_value() {
    local data
    data=$(reg_value "$uninstall_key" "$1")
    [ "$data" = "$2" ] || fail "the uninstall key's $1 is '$data', not '$2'"
}
expect_value DisplayName Tolvar
expect_value DisplayVersion "$version"
expect_value InstallLocation "$installed"
expect_value UninstallString "\"$installed\\uninstall.exe\""
expect_value DisplayIcon "$installed\\tolvar.exe"
echo "tolvar.exe, tolvar.com, its documents and uninstall.exe are in Program Files\\Tolvar, with a Start menu entry and an uninstall key"

echo "-- the installed copy"
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")
jobfile=$appdata/Tolvar/tvJobs.dat
mkdir -p "$appdata/Tolvar"
# A job without a countdown: the program draws one and saves it when it ends.
printf '[Options]\r\njobs=1\r\n[Job0]\r\nurl=http://127.0.0.1:9/\r\nactivated=True\r\nenabled=False\r\nlower=5\r\nupper=30\r\n' >"$jobfile"
session_start tolvar wine "$installed\\tolvar.exe"
tolvar_pid=$last_pid
wait_for 120 program_window || fail "the installed tolvar.exe showed no window"

echo "-- uninstalling while it runs"
# In place (_?= takes the rest of the command line, unquoted), so that wine
# returns the uninstaller's own exit status.
wine "$folder/uninstall.exe" /S "_?=${installed% *}" "${installed#* }"
status=$?
[ "$status" -eq 2 ] || fail "an uninstall while Tolvar runs ended with status $status, not 2"
[ -f "$folder/tolvar.exe" ] && [ -f "$folder/README.md" ] && [ -f "$shortcut" ] && key_exists \
    || fail "an uninstall while Tolvar runs removed something"
echo "an uninstall while Tolvar runs ends with status 2 and removes nothing"

# The end of the Windows session ends it as "Shut Down" does.
wineboot --end-session >/dev/null 2>&1
wait_for 60 program_ended || fail "tolvar.exe did not end with the Windows session"
jobs_saved || fail "the installed copy saved no countdown into %APPDATA%\\Tolvar\\tvJobs.dat"
[ ! -e "$folder/tvJobs.dat" ] || fail "the installed copy wrote tvJobs.dat into Program Files"
echo "the installed copy keeps its jobs in %APPDATA%\\Tolvar"

echo "-- uninstalling"
# "Start with Windows", as the program writes it. Written only now: a new
# Windows session (wineboot --end-session makes one) starts what it names.
wine reg add "$run_key" /v tolvar /d "\"$installed\\tolvar.exe\"" /f >/dev/null || fail "could not write the Run value"
# As "Apps and features" starts it: the uninstaller copies itself to the
# temporary folder and runs from there.
quiet=$(reg_value "$uninstall_key" QuietUninstallString)
[ "$quiet" = "\"$installed\\uninstall.exe\" /S" ] || fail "the uninstall key's QuietUninstallString is '$quiet'"
wine "$installed\\uninstall.exe" /S || fail "the silent uninstall ended with status $?"
if ! wait_for 120 uninstalled; then
    [ ! -e "$folder" ] || fail "Program Files\\Tolvar is left: $(ls "$folder")"
    [ ! -e "$shortcut" ] || fail "the Start menu entry is left"
    fail "the uninstall key is left"
fi
[ -z "$(reg_value "$run_key" tolvar)" ] || fail "the user's Run value is left"
jobs_saved || fail "the user's tvJobs.dat is gone"
echo "the uninstall removed the files, the Start menu entry, the key and the Run value, and kept the user's jobs"
echo "all passed"
