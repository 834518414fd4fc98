#!/usr/bin/env bash
# The code's layout: clang-format (.clang-format) for the C++ sources and
# ruff (pyproject.toml) for the Python ones.
#   bash tools/format.sh          rewrite every file into the layout
#   bash tools/format.sh --check  change nothing; fail and name the files
#                                 that differ (the test command runs this)
# The versions are pinned (Debian 12's clang-format 14, ruff in the test
# extras), since another version may lay the same code out differently.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t cpp < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
    clang-format --dry-run --Werror "${cpp[@]}"
    ruff check --quiet .
    ruff format --check --quiet .
else
    clang-format -i "${cpp[@]}"
    ruff format --quiet .
    ruff check --quiet --fix . || true # what it cannot fix, it names
    ruff format --quiet .
fi
