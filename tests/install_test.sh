#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and runs each installed program there on the
# shipped examples:
#   install_test.sh CMAKE BUILD_DIR EXAMPLES_DIR PROGRAM...
# The installed tree must hold exactly bin/PROGRAM and share/man/man1/PROGRAM.1 for each
# program, the bash completion as share/bash-completion/completions/fieldfile with a link to it
# under the name of each other program, and the shipped examples in
# share/doc/fieldcheck/examples. For a checker, every correct example file must pass silently,
# every file whose example 3 is wrong must give its failure line once per repetition, and a bare
# call must give the usage text; the exit status is 0, 0 and 1, and nothing goes to standard
# output. fieldfile must find each shipped file read to its end, 8 examples, with exit status 0.
set -euo pipefail
cmake=$1 build=$2 examples=$3
shift 3
programs=("$@")

prefix=$(mktemp -d /tmp/fieldcheck-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
unset DESTDIR
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

source "$(dirname "${BASH_SOURCE[0]}")/support/file_checks.sh"

expected_files=$(
  for program in "${programs[@]}"; do
    echo "bin/$program"
    echo "share/man/man1/$program.1"
  done
  echo share/bash-completion/completions/fieldfile
  for example in "$examples"/*; do echo "share/doc/fieldcheck/examples/${example##*/}"; done
)
expect_files installed "$prefix" "$expected_files"
expect_links installed "$prefix" "$(completion_links share "${programs[@]}")"

# expect STATUS STDERR PROGRAM ARGS...: runs an installed program and compares how it ends.
expect() {
  local status=$1 err=$2 program=$3
  shift 3
  local out_file=$prefix/out err_file=$prefix/err got=0
  "$prefix/bin/$program" "$@" </dev/null >"$out_file" 2>"$err_file" || got=$?
  [[ $got == "$status" ]] || fail "$program $*: exit status $got, expected $status"
  [[ ! -s $out_file ]] || fail "$program $*: wrote to standard output"
  printf '%s' "$err" | cmp -s - "$err_file" ||
    fail "$program $*: standard error was '$(cat "$err_file")', expected '$err'"
}

# inspect_shipped OP ENCODING: the installed fieldfile's report on a shipped example file.
inspect_shipped() {
  local op=$1 encoding=$2 got=0 report
  report=$("$prefix/bin/fieldfile" inspect "$op" "$examples/$op.$encoding" 2>&1) || got=$?
  [[ $got == 0 ]] || fail "fieldfile inspect $op $op.$encoding: exit status $got"
  [[ $report == "encoding: $encoding"$'\n'"examples: 8"$'\n'"ends: end of file" ]] ||
    fail "fieldfile inspect $op $op.$encoding: '$report'"
}

limb_usage=$'expected [add|mul|mul2|mul3|square] <filename>\n'
reference_usage=$'expected <numiters> [add|mul|mul2|mul3|square] <filename>\n'
for program in "${programs[@]}"; do
  [[ -x $prefix/bin/$program ]] || {
    fail "$program is not installed"
    continue
  }
  case $program in
    narrowcheck) encoding=narrow usage=$limb_usage ;;
    widecheck) encoding=wide usage=$limb_usage ;;
    refcheck) encoding=dec usage=$reference_usage ;;
    fieldfile)
      for op in add mul mul2 mul3 square; do
        for encoding in narrow wide dec; do inspect_shipped "$op" "$encoding"; done
      done
      continue
      ;;
    *) fail "no example encoding for $program"; continue ;;
  esac
  for op in add mul mul2 mul3 square; do
    expect 0 "" "$program" "$op" "$examples/$op.$encoding"
    expect 0 $'Example 3 failed.\nExample 3 failed.\n' \
      "$program" 2 "$op" "$examples/$op-wrong.$encoding"
  done
  expect 1 "$usage" "$program"
done

((failures == 0))
