#!/bin/bash
# Runs a built test tree over and over to show that it neither hangs nor
# flakes: the whole suite ROUNDS times with ctest -j JOBS, then SIGNAL_ROUNDS
# rounds of COPIES parallel copies of the terminal host's signal tests.
# Prints a line a round and the totals; exits 1 when anything failed or hung.
#   tests/stress.sh BUILD_DIR [ROUNDS [SIGNAL_ROUNDS [COPIES]]]
# JOBS defaults to nproc. Logs go to BUILD_DIR/stress/.
set -u
build=${1:?usage: tests/stress.sh BUILD_DIR [ROUNDS [SIGNAL_ROUNDS [COPIES]]]}
rounds=${2:-20}
signal_rounds=${3:-10}
copies=${4:-15}
jobs=${JOBS:-$(nproc)}
logs=$build/stress
mkdir -p "$logs"
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

suite_failures=0 suite_timeouts=0 suite_bad_rounds=0
first=$(now)
for round in $(seq "$rounds"); do
  start=$(now)
  log=$logs/suite-$round.log
  ctest --test-dir "$build" -j "$jobs" --timeout 120 --output-on-failure >"$log" 2>&1
  rc=$?
  failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -cE '^[[:space:]]+[0-9]+ - ')
  timeouts=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -c '(Timeout)')
  total=$(grep -oE 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | grep -oE '[0-9]+$')
  suite_failures=$((suite_failures + failed))
  suite_timeouts=$((suite_timeouts + timeouts))
  [ "$rc" -ne 0 ] && suite_bad_rounds=$((suite_bad_rounds + 1))
  echo "suite round $round/$rounds: ${total:-?} tests, $failed failed ($timeouts timed out), $(seconds "$start" "$(now)") s"
  sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' | sed 's/^/    /'
done
suite_time=$(seconds "$first" "$(now)")

signal_hangs=0 signal_failures=0
binary=$build/tests/terminal_host_test
first=$(now)
for round in $(seq "$signal_rounds"); do
  start=$(now)
  pids=()
  for copy in $(seq "$copies"); do
    timeout -s KILL 60 "$binary" --gtest_filter='TerminalSignals.*' >"$logs/signals-$round-$copy.log" 2>&1 &
    pids+=($!)
  done
  hangs=0 failures=0
  for pid in "${pids[@]}"; do
    wait "$pid"
    rc=$?
    if [ "$rc" -eq 137 ]; then hangs=$((hangs + 1)); elif [ "$rc" -ne 0 ]; then failures=$((failures + 1)); fi
  done
  signal_hangs=$((signal_hangs + hangs))
  signal_failures=$((signal_failures + failures))
  echo "signal round $round/$signal_rounds: $copies copies, $hangs hung, $failures failed, $(seconds "$start" "$(now)") s"
done
signal_time=$(seconds "$first" "$(now)")

echo "suite: $rounds rounds with -j $jobs in $suite_time s: $suite_failures failed tests ($suite_timeouts timed out) in $suite_bad_rounds rounds"
echo "signal tests: $signal_rounds rounds of $copies copies in $signal_time s: $signal_hangs hung, $signal_failures failed"
[ "$suite_bad_rounds" -eq 0 ] && [ "$signal_hangs" -eq 0 ] && [ "$signal_failures" -eq 0 ]
