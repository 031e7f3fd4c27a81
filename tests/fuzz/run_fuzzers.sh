#!/usr/bin/env bash
# Runs every libFuzzer target of a sanitizer build for a bounded time, all at once, and fails
# when one of them finds a crash, a sanitizer report or a failed check.
#
#   tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]
#
# Each target starts from its committed seed corpus (never written to: what it finds goes to a
# working corpus under BUILD_DIR/fuzz-run). A failing input is kept there as crash-*, leak-* or
# timeout-*; replay it with BUILD_DIR/tests/fuzz/fuzz_NAME FILE. Prints the executions of each.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run_fuzzers.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
targets=(intel_hex srecord text_load key_decoder device)
out=$build/fuzz-run
rm -rf "$out"
mkdir -p "$out"

pids=()
for t in "${targets[@]}"; do
  exe=$build/tests/fuzz/fuzz_$t
  if [[ ! -x $exe ]]; then
    echo "run_fuzzers: $exe is missing (configure with clang and -DVELDA_SANITIZE=ON)" >&2
    exit 2
  fi
  mkdir -p "$out/$t/corpus"
  # -timeout: one input that takes this long is a hang; -max_len: room for a few hundred
  # records or operations.
  "$exe" -max_total_time="$seconds" -timeout=10 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$out/$t/" "$out/$t/corpus" "$here/corpus/$t" \
    > "$out/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t/log" | tail -n 1)
  printf '%-12s %-6s %s executions in %s s\n' "$t" "$status" "${execs:-?}" "$seconds"
  if [[ $status == FAILED ]]; then
    tail -n 40 "$out/$t/log"
    ls "$out/$t"/crash-* "$out/$t"/leak-* "$out/$t"/timeout-* "$out/$t"/oom-* 2>/dev/null
  fi
done
exit $failed
