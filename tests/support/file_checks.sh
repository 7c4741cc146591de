# What the install and package tests share, sourced by both: failures counted as they come, and
# the files of a tree compared with those a test expects there.

failures=0
# fail MESSAGE...: reports a failure; the test goes on and fails at its end.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_files WHAT ROOT EXPECTED: the regular files under ROOT, as paths below it, must be
# those EXPECTED lists one a line, in any order; WHAT names them in the failure ("installed").
expect_files() {
  expect_found "$1 files" "$2" "$3" -type f -printf '%P\n'
}

# expect_links WHAT ROOT EXPECTED: the same for the symbolic links, as "PATH -> TARGET".
expect_links() {
  expect_found "$1 links" "$2" "$3" -type l -printf '%P -> %l\n'
}

# expect_found WHAT ROOT EXPECTED FIND_ARGS...: what find FIND_ARGS prints in ROOT, against
# EXPECTED, the lines in any order.
expect_found() {
  local what=$1 root=$2 expected found
  expected=$(sort <<<"$3")
  shift 3
  found=$(cd "$root" && find . "$@" | sort)
  [[ $found == "$expected" ]] ||
    fail "$what:"$'\n'"$found"$'\n'"expected:"$'\n'"$expected"
}

# completion_links SHARE PROGRAM...: the links to the bash completion, SHARE/bash-completion/
# completions/fieldfile, under the name of each program but fieldfile.
completion_links() {
  local share=$1 program
  shift
  for program; do
    [[ $program == fieldfile ]] || echo "$share/bash-completion/completions/$program -> fieldfile"
  done
}
