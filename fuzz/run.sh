#!/usr/bin/env bash
# Runs each fuzz target for a while on its corpus (`make fuzz` calls this).
#   fuzz/run.sh BUILD_DIR SECONDS TARGET...
# The seeds (captured tool output and sidecars from tests/data, and the
# inputs kept in fuzz/corpus/<target>/) are copied into a working corpus under
# the build folder, so the fuzzer's finds never land in the repository. The
# inputs in fuzz/corpus/<target>/ (hand-made seeds named seed-*, and every
# input that once made the target fail) are first run once each. Exits non-zero when any target crashed, hung or broke one of
# its checks; the input that did it is kept under BUILD_DIR/crashes/<target>/.
set -uo pipefail
cd "$(dirname "$0")/.."

build=$1
seconds=$2
shift 2

seeds() {
    case $1 in
    probe_reader) ls tests/data/probe_*.txt ;;
    meter_reader) ls tests/data/ebur128_*.txt ;;
    sidecar_reader) ls tests/data/sidecar_*.xml ;;
    line_splitter) ls tests/data/ebur128_*.txt tests/data/probe_*.txt ;;
    esac
}

export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0

failed=()
for target in "$@"; do
    bin=$build/fuzz/fuzz_$target
    kept=fuzz/corpus/$target
    work=$build/corpus/$target
    crashes=$build/crashes/$target
    log=$build/fuzz_$target.log
    if [ ! -x "$bin" ]; then
        echo "fuzz: $bin is missing (build the target fuzz_targets first)" >&2
        exit 2
    fi
    mkdir -p "$work" "$crashes"
    regressions=()
    if [ -d "$kept" ]; then
        mapfile -t regressions < <(find "$kept" -type f | sort)
    fi
    for f in $(seeds "$target") "${regressions[@]}"; do
        cp "$f" "$work/"
    done

    if [ ${#regressions[@]} -gt 0 ] && ! "$bin" "${regressions[@]}" >"$log" 2>&1; then
        echo "fuzz_$target: FAILED on an input kept in $kept:"
        grep "^Running:" "$log" | tail -n 1
        grep -E "ERROR|runtime error|invariant violated|SUMMARY|uncaught|terminate called" "$log" | head -n 8
        failed+=("$target")
        continue
    fi
    if "$bin" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$crashes/" \
        -print_final_stats=1 "$work" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
        echo "fuzz_$target: ok, ${runs:-?} inputs in ${seconds} s, ${cov:-cov: ?}, corpus $work"
    else
        echo "fuzz_$target: FAILED (full report in $log):"
        grep -E "ERROR|runtime error|invariant violated|SUMMARY|uncaught|terminate called|Test unit written" "$log" | head -n 8
        failed+=("$target")
    fi
done

passed=$(($# - ${#failed[@]}))
echo "fuzz: ${passed} passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]}; add each new input that failed to fuzz/corpus/<target>/ once mended" >&2
    exit 1
fi
