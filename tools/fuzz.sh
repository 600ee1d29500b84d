#!/usr/bin/env bash
# Builds the fuzz targets into build-fuzz/ (clang, libFuzzer, ASan, UBSan) and runs each for
# SECONDS, at most KV_FUZZ_JOBS (default 4) at a time. Prints per target its executions, its
# speed (executions a second and a minute), coverage and findings; exits 1 when anything was
# found.
#   tools/fuzz.sh SECONDS [TARGET...]     TARGET: ini, settings_file, ... (default: all)
# The growing corpus is kept in build-fuzz/fuzz/work/<what>/ (seeded from fuzz/corpus/<what>/),
# findings go to build-fuzz/fuzz/findings/<what>/ and logs to build-fuzz/fuzz/logs/.
# KV_FUZZ_SEED fixes libFuzzer's random seed (CI), so that a run can be repeated.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
build=${KV_FUZZ_BUILD:-build-fuzz}
jobs=${KV_FUZZ_JOBS:-4}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DKV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BENCHMARKS=OFF \
  "${launcher[@]}" >/dev/null
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < "$build/fuzz/targets.txt"; fi
# Only the targets asked for are built (others may be running from the same folder).
cmake --build "$build" -j "$(nproc)" $(printf -- '--target fuzz_%s ' "${targets[@]}") >/dev/null
root="$build/fuzz"
mkdir -p "$root/logs"
# Four frames of where a block was allocated name it well enough in a report; ASan's default of
# thirty, taken for every allocation, costs about a third of the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=4}

# Longest input per target: INI files are a few kilobytes, and the INI object's cost grows with
# the input; the others take the default.
max_len() {
  case $1 in
    ini) echo 3072 ;;
    *) echo 8192 ;;
  esac
}

run_one() {
  local what=$1 work="$root/work/$1" found="$root/findings/$1"
  mkdir -p "$work" "$found"
  [ -d "fuzz/corpus/$what" ] && cp -n fuzz/corpus/"$what"/* "$work"/ 2>/dev/null || true
  # Exit status is read from the log; a finding stops this target only.
  "$root/fuzz_$what" "$work" -max_total_time="$seconds" -max_len="$(max_len "$what")" -timeout=20 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$found/" -close_fd_mask=1 ${KV_FUZZ_SEED:+-seed=$KV_FUZZ_SEED} \
    > "$root/logs/$what.log" 2>&1 || true
}

pids=()
for what in "${targets[@]}"; do
  [ -x "$root/fuzz_$what" ] || { echo "no fuzz target fuzz_$what" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$what" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

status=0
printf '%-16s %12s %8s %10s %8s %8s  %s\n' target executions exec/s exec/min cov ft findings
for what in "${targets[@]}"; do
  log="$root/logs/$what.log"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | awk '{print $2}' || true)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | awk '{print $2}' || true)
  findings=$(find "$root/findings/$what" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l || true)
  # A run that died before its final statistics is a finding too.
  if [ -z "$execs" ] || grep -qE '^==[0-9]+==ERROR|^SUMMARY: |FINDING:|runtime error:' "$log"; then
    [ "$findings" -eq 0 ] && findings=1
  fi
  printf '%-16s %12s %8s %10s %8s %8s  %s\n' "$what" "${execs:-?}" "${speed:-?}" "${speed:+$((speed * 60))}" \
    "${cov:-?}" "${ft:-?}" "$findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    find "$root/findings/$what" -type f | sed 's/^/    /'
    grep -m3 -E 'FINDING:|ERROR: |runtime error:|SUMMARY:' "$log" | sed 's/^/    /' || true
  fi
done
exit $status
