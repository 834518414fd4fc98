#!/usr/bin/env bash
# The sanitizer and fuzz part of the test command (tools/test.sh runs it):
#   1. the C++ tests and the Python tests under AddressSanitizer and
#      UndefinedBehaviorSanitizer (gcc, build/asan);
#   2. the run-thread tests and the pool's tests (two callers at once, waits
#      ended early, close with work in flight) under ThreadSanitizer (gcc,
#      build/tsan);
#   3. each fuzz target for a bounded time, then every kept crashing input
#      (clang and libFuzzer, build/fuzz).
# Any sanitizer report fails the run. Arguments are passed to pytest.
# VEXILOR_FUZZ_SECONDS sets the time of each of the four fuzz targets
# (default 15); tests/fuzz/README.md describes longer runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

# --- 1. AddressSanitizer + UndefinedBehaviorSanitizer ------------------------
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DVEXILOR_TESTS=ON -DVEXILOR_PYTHON=ON \
    -DVEXILOR_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j2
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build/asan && ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" ctest --output-on-failure -j2)

# The Python tests against the instrumented extension: a copy of the package
# whose _core is the instrumented one comes first on the path, and the
# sanitizer runtimes are preloaded into the (uninstrumented) interpreter.
# libstdc++ is preloaded too, so that the runtime finds the C++ exception
# functions it wraps. Reports go to files: pytest captures standard error.
package="build/asan/python/vexilor"
rm -rf "$package" && mkdir -p "$package"
for f in vexilor/*; do
    case "$f" in *.so) ;; *) ln -s "$root/$f" "$package/" ;; esac
done
ln -s "$root"/build/asan/_core*.so "$package/"
reports="$root/build/asan/reports"
rm -rf "$reports" && mkdir -p "$reports"
pytest="$(python3 -c 'import sys, os; print(os.path.join(os.path.dirname(sys.executable), "pytest"))')"
preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)"
# The instrumented extension is the one imported (from outside the source
# folder, whose package has no compiled extension).
(cd / && PYTHONPATH="$root/build/asan/python" LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 python3 -c \
    "import sys, vexilor._core as c; sys.exit(not c.__file__.startswith('$root/build/asan/'))") || {
    echo "the Python tests would not run against the instrumented extension"
    exit 1
}
status=0
PYTHONPATH="$root/build/asan/python" \
LD_PRELOAD="$preload" \
ASAN_OPTIONS="abort_on_error=1:detect_leaks=0:log_path=$reports/asan" \
UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/ubsan" \
    "$pytest" -q -p no:cacheprovider "$@" || status=$?
if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports from the Python tests:"
    cat "$reports"/*
    status=1
fi
[ $status -eq 0 ] || exit $status

# --- 2. ThreadSanitizer --------------------------------------------------------
echo "== ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DVEXILOR_TESTS=ON -DVEXILOR_PYTHON=OFF -DVEXILOR_SANITIZE=thread >/dev/null
cmake --build build/tsan -j2 --target vexilor_thread_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" build/tsan/tests/vexilor_thread_tests \
    >build/tsan/thread_tests.log 2>&1 || {
    grep -E -A40 "WARNING: ThreadSanitizer|FAILED|Failure" build/tsan/thread_tests.log | head -120
    echo "thread tests under ThreadSanitizer failed; the log is build/tsan/thread_tests.log"
    exit 1
}
tail -1 build/tsan/thread_tests.log

# --- 3. Fuzzing ------------------------------------------------------------------
echo "== libFuzzer"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVEXILOR_FUZZ=ON -DVEXILOR_PYTHON=OFF >/dev/null
cmake --build build/fuzz -j2 --target fuzz_image fuzz_state fuzz_snapshot fuzz_console
bash tests/fuzz/run.sh build/fuzz "${VEXILOR_FUZZ_SECONDS:-15}"
