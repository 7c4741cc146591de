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
  local what=$1 root=$2 expected found
  expected=$(sort <<<"$3")
  found=$(cd "$root" && find . -type f -printf '%P\n' | sort)
  [[ $found == "$expected" ]] ||
    fail "$what files:"$'\n'"$found"$'\n'"expected:"$'\n'"$expected"
}

# expect_links WHAT ROOT EXPECTED: the symbolic links under ROOT, as "PATH -> TARGET" with PATH
# below it, must be those EXPECTED lists one a line, in any order.
expect_links() {
  local what=$1 root=$2 expected found
  expected=$(sort <<<"$3")
  found=$(cd "$root" && find . -type l -printf '%P -> %l\n' | sort)
  [[ $found == "$expected" ]] ||
    fail "$what links:"$'\n'"$found"$'\n'"expected:"$'\n'"$expected"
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
