#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
# the C++ tests through ctest, then the Python tests with pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v ca65 >/dev/null || missing+=(cc65)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v clang-format >/dev/null || missing+=(clang-format)
# clang and its libFuzzer runtime, for the fuzz targets
command -v clang++ >/dev/null &&
    [ -f "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ] ||
    missing+=(clang libclang-rt-14-dev)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
command -v cmake >/dev/null && command -v ninja >/dev/null || python3 -m pip install -q cmake ninja

# PyTorch for the learning libraries' smoke runs, first and pinned: the CPU
# build this kind of machine provides (an unpinned request pulls a GPU build
# of several gigabytes); then Stable-Baselines3 and RLlib on top of it.
python3 -m pip install -q "torch==2.13.0"
python3 -m pip install -q ".[test,sb3,ray,docs]"
# pybind11 for the instrumented build of the extension below
python3 -m pybind11 --cmakedir >/dev/null 2>&1 || python3 -m pip install -q "pybind11>=2.12"

# The layout of every C++ and Python file (tools/format.sh rewrites them).
bash tools/format.sh --check

cmake -S . -B build/tests -G Ninja -DVEXILOR_TESTS=ON -DVEXILOR_PYTHON=OFF >/dev/null
cmake --build build/tests -j2
(cd build/tests && ctest --output-on-failure -j2)

# Sanitizers and fuzzing (VEXILOR_SANITIZERS=0 skips them on a developer's
# machine; CI always runs them).
if [ "${VEXILOR_SANITIZERS:-1}" != 0 ]; then
    bash tools/sanitize.sh "$@"
fi

# pytest, not "python -m pytest": the source folder must not shadow the
# installed package (it has no compiled extension).
python3 -m pytest --version >/dev/null
"$(python3 -c 'import sys, os; print(os.path.join(os.path.dirname(sys.executable), "pytest"))')" -q "$@"

# The documentation site, warnings as errors, and its examples as doctests.
bash tools/docs.sh

# The public test programs, when their folder is there (CI has it at this
# path): every program on a profile's list must still pass.
if [ -d ../shared/conformance ]; then
    for profile in standard hardware; do
        python3 tools/conformance.py ../shared/conformance --accuracy "$profile" \
            --expect "tests/conformance/$profile.txt"
    done
fi

# The wheel users would install, repaired and installed into a fresh
# environment without a compiler (VEXILOR_WHEEL=0 skips it on a developer's
# machine; CI always runs it).
if [ "${VEXILOR_WHEEL:-1}" != 0 ]; then
    bash tools/wheel_check.sh
fi
