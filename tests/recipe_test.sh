#!/usr/bin/env bash
# The README's recipe for many files, run on this machine as it stands there:
#   recipe_test.sh README PROGRAM_DIR
# In a fresh folder with three result files, the second of them failing, the first block of the
# README's section "Many files, many machines" (GNU parallel on every core, then jq) must give
# the verdict below; the block for several machines, with this machine (":") as the only one,
# must give the same lines and leave the files in place; and the job array's block, run as its
# three tasks, the same lines again, which the first block's jq line makes the same verdict.
# PROGRAM_DIR holds fieldfile.
# Exits with 77 (skipped) when parallel or jq is missing.
set -euo pipefail
readme=$(realpath "$1") programs=$(realpath "$2")

for tool in parallel jq; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (Debian package $tool); the recipe cannot run"
    exit 77
  fi
done

source "$(dirname "${BASH_SOURCE[0]}")/support/file_checks.sh"

# block N: the Nth shell block of the README's section.
block() {
  awk -v n="$1" '
    /^## / { in_section = ($0 == "## Many files, many machines") }
    in_section && /^```sh$/ { blocks++; in_block = 1; next }
    in_block && /^```$/ { in_block = 0 }
    in_block && blocks == n { print }
  ' "$readme"
}

folder=$(mktemp -d /tmp/fieldcheck-recipe.XXXXXX)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
export PATH=$programs:$PATH
mkdir results
fieldfile generate mul 20 1 results/one
fieldfile generate --wrong 7 mul 20 2 results/two
fieldfile generate mul 20 3 results/three
rm results/*.wide results/*.dec

on_one_machine=$(block 1)
[[ -n $on_one_machine ]] || fail "the README has no recipe"
verdict=$(bash -c "$on_one_machine" 2>&1) || true
expected='{
  "files": 3,
  "failed": 1,
  "status": 1,
  "failing": [
    "results/two.narrow"
  ]
}'
[[ $verdict == "$expected" ]] || fail "the verdict was:"$'\n'"$verdict"$'\n'"expected:"$'\n'"$expected"
lines=$(sort results.json)

on_machines=$(block 2 | sed 's/--sshlogin [^ ]*/--sshlogin :/')
[[ $on_machines == *'--sshlogin :'* ]] || fail "the README has no recipe for several machines"
bash -c "$on_machines" 2>/dev/null || true
[[ $(sort results.json) == "$lines" ]] ||
  fail "on several machines:"$'\n'"$(cat results.json)"$'\n'"on one:"$'\n'"$lines"
expect_files "left in place" results "one.narrow"$'\n'"two.narrow"$'\n'"three.narrow"

task=$(block 3)
[[ $task == *SLURM_ARRAY_TASK_ID* ]] || fail "the README has no job array"
for id in 0 1 2; do SLURM_ARRAY_TASK_ID=$id bash -c "$task" || true; done
cat lines/*.json >results.json
[[ $(sort results.json) == "$lines" ]] ||
  fail "in a job array:"$'\n'"$(cat results.json)"$'\n'"with parallel:"$'\n'"$lines"
verdict=$(bash -c "$(block 1 | sed 1d)")
[[ $verdict == "$expected" ]] || fail "the job array's verdict was:"$'\n'"$verdict"

((failures == 0))
