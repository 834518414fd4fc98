#!/usr/bin/env bash
# Builds the documentation site (docs/, Sphinx with MyST pages and API pages
# from the docstrings) into build/docs/html with every warning an error, then
# runs the pages' examples as doctests. Needs the package installed with its
# docs extra: pip install ".[docs]".
#   bash tools/docs.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/docs
rm -rf "$out"
# From another folder: the source folder's vexilor/ has no compiled core
# and must not shadow the installed package.
root="$PWD"
(cd /tmp && python3 -m sphinx -W --keep-going -q -b html "$root/docs" "$root/$out/html")
(cd /tmp && python3 -m sphinx -W --keep-going -q -b doctest "$root/docs" "$root/$out/doctest")
examples=$(grep -E '^ +[0-9]+ tests$' "$out/doctest/output.txt" | tail -1 | tr -s ' ')
echo "docs: $out/html/index.html; examples:$examples, all passed"
