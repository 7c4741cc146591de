#!/usr/bin/env bash
# Regenerates the example files in examples/ with fieldfile's generator:
#   tools/make-shipped-examples.sh path/to/fieldfile
# Each operation gets a correct file and one whose third example is wrong, in the three
# encodings (.narrow 30-bit limbs, .wide 62-bit limbs, .dec decimal).
set -euo pipefail
fieldfile=${1:?usage: $0 path/to/fieldfile}
# The script works inside examples/, so a relative path to the program is made absolute.
fieldfile=$(realpath "$fieldfile")
cd "$(dirname "$0")/../examples"
seed=1
for op in add mul mul2 mul3 square; do
  "$fieldfile" generate --edges "$op" 8 "$seed" "$op"
  "$fieldfile" generate --edges --wrong 3 "$op" 8 "$seed" "$op-wrong"
  seed=$((seed + 1))
done
