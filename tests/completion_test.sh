#!/usr/bin/env bash
# The bash completion of the four programs, run as bash runs it on a command line:
#   completion_test.sh COMPLETION_SCRIPT
# In a folder of files of each encoding, each case gives a command line (the word to complete
# last, possibly empty) and the words offered, sorted.
set -euo pipefail
script=$1
source "$script"

folder=$(mktemp -d /tmp/fieldcheck-completion.XXXXXX)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
mkdir sub
touch a.narrow b.wide c.dec notes.txt

failures=0
# expect 'COMMAND LINE' 'WORDS OFFERED': the line is split as bash splits it, at blanks and
# around "=" (which is in COMP_WORDBREAKS), so that "--max=5" is the words "--max" "=" "5"; a
# trailing blank starts an empty word.
expect() {
  local line=$1 expected=$2 program spec
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line != *' ' ]] || COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  program=${COMP_WORDS[0]}
  # bash looks up the compspec of a path's last component when the path has none.
  spec=$(complete -p "$program" 2>/dev/null || complete -p "${program##*/}")
  "$(sed 's/^complete -F \([^ ]*\) .*/\1/' <<<"$spec")" "$program" \
    "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$line' offered '$got', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
}

operations="add mul mul2 mul3 square"
expect 'narrowcheck ' "$operations"
expect 'widecheck mu' "mul mul2 mul3"
expect 'refcheck 100 s' "square"
expect 'narrowcheck add ' "a.narrow sub"
expect 'widecheck 3 mul ' "b.wide sub"
expect 'refcheck square ' "c.dec sub"
expect 'build/release/narrowcheck add ' "a.narrow sub"
expect 'narrowcheck add a.narrow ' ""

expect 'fieldfile ' "--help --version check convert generate inspect show"
expect 'fieldfile c' "check convert"
expect 'fieldfile inspect ' "$operations"
expect 'fieldfile inspect --' "--encoding --help --strict"
expect 'fieldfile inspect --encoding ' "dec narrow wide"
expect 'fieldfile inspect --encoding wide add ' "a.narrow b.wide c.dec notes.txt sub"
expect 'fieldfile inspect add ' "a.narrow b.wide c.dec sub"
expect 'fieldfile inspect --strict add ' "a.narrow b.wide c.dec sub"
expect 'fieldfile check --jobs ' ""
expect 'fieldfile check --jobs 4 --max 2 mul ' "a.narrow b.wide c.dec sub"
expect 'fieldfile check --' "--encoding --format --help --jobs --max --quiet --strict"
expect 'fieldfile check --max=5 add ' "a.narrow b.wide c.dec sub"
expect 'fieldfile check --max=' "all"
expect 'fieldfile check --format=j' "json"
expect 'fieldfile check --encoding=' "dec narrow wide"
expect 'fieldfile check --encoding=w' "wide"
expect 'fieldfile check --encoding=wide add ' "a.narrow b.wide c.dec notes.txt sub"
expect 'fieldfile check -e ' "dec narrow wide"
expect 'fieldfile check -j 2 -q add a.narrow ' "a.narrow b.wide c.dec sub"
expect 'fieldfile convert --to=narrow add ' "a.narrow b.wide c.dec sub"
expect 'fieldfile show --encoding=dec add a.narrow ' ""
expect 'fieldfile generate --wrong=3 add 10 7 ' "a.narrow b.wide c.dec notes.txt sub"
expect 'fieldfile convert --' "--from --help --to"
expect 'fieldfile convert --to narrow add ' "a.narrow b.wide c.dec sub"
expect 'fieldfile convert add c.dec ' "a.narrow b.wide c.dec notes.txt sub"
expect 'fieldfile show --hex --' "--encoding --help --hex"
expect 'fieldfile show add a.narrow ' ""
expect 'fieldfile generate --' "--edges --help --wrong"
expect 'fieldfile generate --wrong 3 add ' ""
expect 'fieldfile generate add 10 7 ' "a.narrow b.wide c.dec notes.txt sub"
expect 'fieldfile frobnicate ' ""

((failures == 0))
