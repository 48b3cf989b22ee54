#!/usr/bin/env bash
# Half an hour of 1,000 jobs due at every minute tick, through the real minute
# timer: half of them answer in 1 s, four tenths in 300 ms, a tenth never (each
# on an address of its own). One line a minute tells how many visits were
# logged, how late the last came after its tick and the resident size, which
# should stay flat. It takes 31 minutes of wall time, mostly idle, so
# scripts/bench leaves it out (this file is not executable); run it with
#
#     bash bench/scheduler/long_run.sh BUILD_DIR [MINUTES]     (default: 30)
set -euo pipefail
build=${1:?the build folder}
minutes=${2:-30}
"$build/bench/scheduler/bench_scheduler_parallel_tick" --minutes "$minutes" 500:5:1000 400:5:300 100:1:-1
