#!/usr/bin/env bash
# Regenerates the example files in examples/ with the example generator:
#   tools/make-shipped-examples.sh path/to/make_examples
# Each operation gets a correct file and one whose third example is wrong, in the three
# encodings (.narrow 30-bit limbs, .wide 62-bit limbs, .dec decimal).
set -euo pipefail
generator=${1:?usage: $0 path/to/make_examples}
# The script works inside examples/, so a relative path to the generator is made absolute.
generator=$(realpath "$generator")
cd "$(dirname "$0")/../examples"
seed=1
for op in add mul mul2 mul3 square; do
  "$generator" --edges "$op" 8 "$seed" "$op"
  "$generator" --edges --wrong 3 "$op" 8 "$seed" "$op-wrong"
  seed=$((seed + 1))
done
