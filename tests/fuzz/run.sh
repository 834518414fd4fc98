#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, then replays every kept crashing
# input (tests/fuzz/regressions/<target>/). Any crash, sanitizer report or
# broken invariant fails the run; the input that caused it is left in
# <build>/artifacts/.
#
#   tests/fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
#
# BUILD_DIR is a build configured with -DVEXILOR_FUZZ=ON and clang++. New
# inputs that reach new code go to BUILD_DIR/corpus/<target>, never into the
# committed seeds.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-15}"
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(image state snapshot console)

# The largest input each target reads: a state file is 82,189 bytes plus the
# two selector bytes; images and programs stay small so that runs are fast.
declare -A max_len=([image]=40000 [state]=82200 [snapshot]=4096 [console]=4096)

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${targets[@]}"; do
    binary="$build/tests/fuzz/fuzz_$target"
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts"
    mkdir -p "$corpus" "$artifacts"
    echo "== fuzz_$target: ${seconds}s"
    if ! "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len="${max_len[$target]}" \
            -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
            "$corpus" "$here/corpus/$target" >"$build/fuzz_$target.log" 2>&1; then
        echo "fuzz_$target found a fault; the input is in $artifacts, the log in $build/fuzz_$target.log:"
        grep -E "ERROR|SUMMARY|runtime error|fuzz target:|Test unit written" "$build/fuzz_$target.log" | head -20
        status=1
    else
        grep -E "^stat::number_of_executed_units|^Done" "$build/fuzz_$target.log" | tr '\n' ' '
        echo
    fi
    kept=("$here/regressions/$target"/*)
    if [ -e "${kept[0]}" ]; then
        if ! "$binary" "${kept[@]}" >"$build/regressions_$target.log" 2>&1; then
            echo "fuzz_$target: a kept crashing input fails again; see $build/regressions_$target.log"
            grep -E "Running:|ERROR|SUMMARY|runtime error|fuzz target:" "$build/regressions_$target.log" | tail -10
            status=1
        fi
    fi
done
exit $status
