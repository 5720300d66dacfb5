#!/usr/bin/env bash
# Runs the GUI tests again and again with every core kept busy, as a loaded
# CI machine or a desktop in use would: a test that depends on timing, or a
# helper that outlives the window it drives, shows up here long before it
# fails a submission by chance.
#
#   scripts/stress-tests.sh [RUNS]        RUNS of the GUI tests (default 10)
#   STRESS_BUSY=N scripts/stress-tests.sh N busy processes (default: one a core)
#
# Every run goes on to the end; at the end it prints the runs, the failures
# and the time, keeps the output of each failed run and exits 1 if any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
busy=${STRESS_BUSY:-$(nproc)}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/stress-tests.sh [RUNS]" >&2; exit 2; }

. scripts/setup.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
configure_and_build build -DCMAKE_BUILD_TYPE=Release >/dev/null

spinners=()
logs=$(mktemp -d /tmp/velquist-stress-XXXXXX)
stop_spinners() { [ ${#spinners[@]} -eq 0 ] || kill "${spinners[@]}" 2>/dev/null || true; }
trap stop_spinners EXIT
for _ in $(seq "$busy"); do
  sh -c 'while :; do :; done' &
  spinners+=($!)
done

start=$SECONDS
failed_runs=0
declare -A failures=()
for run in $(seq "$runs"); do
  log=$logs/run-$run.log
  if xvfb-run -a -s "-screen 0 1280x1024x24" \
       ctest --test-dir build -L gui -j"$(nproc)" --output-on-failure >"$log" 2>&1; then
    echo "run $run/$runs: passed ($((SECONDS - start)) s so far)"
    rm -f "$log"
  else
    failed_runs=$((failed_runs + 1))
    names=$(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p' "$log")
    for n in $names; do failures[$n]=$(( ${failures[$n]:-0} + 1 )); done
    echo "run $run/$runs: FAILED: ${names:-see $log} (output in $log)"
  fi
done
stop_spinners
spinners=()

echo "$runs runs of the GUI tests with $busy busy processes on $(nproc) cores, $((SECONDS - start)) s:" \
     "$((runs - failed_runs)) passed, $failed_runs failed"
for n in "${!failures[@]}"; do echo "  $n failed in ${failures[$n]} runs"; done
[ "$failed_runs" -eq 0 ] && rmdir "$logs"
[ "$failed_runs" -eq 0 ]
