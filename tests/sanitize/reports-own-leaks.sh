#!/bin/sh
# Runs PROGRAM under the run's sanitizer options with SUPPRESSIONS as the leak
# suppressions, and passes only when the program fails with LeakSanitizer's
# report naming every FUNCTION (each of which leaks a block): a program that
# ends cleanly means the suppressions hid a leak of our own.
#   reports-own-leaks.sh SUPPRESSIONS PROGRAM FUNCTION...
set -u
suppressions=$1
program=$2
shift 2
output=$(
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:abort_on_error=1:log_path=stderr" \
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions" \
    "$program" 2>&1
)
status=$?
fail() {
    printf '%s\n' "$output"
    echo "FAIL: $1"
    exit 1
}
[ "$status" -ne 0 ] || fail "the program ended cleanly: its leaks were not reported"
printf '%s\n' "$output" | grep -q 'ERROR: LeakSanitizer' \
    || fail "the program failed (status $status) without a leak report"
for function in "$@"; do
    printf '%s\n' "$output" | grep -qF "$function()" || fail "no leak reported in $function"
done
echo "the leaks in $* were reported (status $status)"
