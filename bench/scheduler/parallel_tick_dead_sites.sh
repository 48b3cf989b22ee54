#!/usr/bin/env bash
# A tick of 1,000 due jobs where a tenth sit on sites that accept and never
# answer, each on an address of its own, listed first so that they take their
# places among the visits at once before the others. Goals: the 900 that answer
# (in 300 ms, 5 jobs an address) are all logged within 15 s, the tick ends
# within 45 s. (The program alone, as scripts/bench runs it, makes a tick of
# 1,000 jobs that all answer in 300 ms; goal: within 15 s.)
#
#     bench/scheduler/parallel_tick_dead_sites.sh BUILD_DIR
set -euo pipefail
build=${1:?the build folder}
"$build/bench/scheduler/bench_scheduler_parallel_tick" 100:1:-1 900:5:300
