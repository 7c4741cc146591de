#!/usr/bin/env bash
# Builds the Debian package from the build tree into a fresh folder, under umask 022 and again
# under umask 002, unpacks it there with dpkg-deb -x and runs each packaged program on a shipped
# example:
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION PROGRAM...
# The two builds must give the same file, bit for bit. The package must be
# fieldcheck_VERSION_ARCH.deb, depend on GMP's runtime library, name in its Description every
# subcommand that the packaged fieldfile --help lists, and hold exactly usr/bin/PROGRAM and
# usr/share/man/man1/PROGRAM.1.gz (the page the build made, compressed) for each program, the
# bash completion as usr/share/bash-completion/completions/fieldfile with a link to it under the
# name of each other program, and under
# usr/share/doc/fieldcheck the copyright file (LICENSE in Debian's machine-readable form), the
# changelog, the README (compressed) and the shipped examples, and lintian's overrides.
# Exits with 77 (skipped) when the Debian tools that make and unpack the package are missing.
set -euo pipefail
cpack=$1 build=$2 source=$3 version=$4
shift 4
programs=("$@")
examples=$source/examples

for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (Debian package dpkg-dev); the package cannot be built"
    exit 77
  fi
done

folder=$(mktemp -d /tmp/fieldcheck-package.XXXXXX)
trap 'rm -rf "$folder"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/support/file_checks.sh"

# package UMASK: builds the package under UMASK into $folder/UMASK and prints its path.
package() {
  if ! (umask "$1" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$folder/$1") \
    >"$folder/log" 2>&1; then
    cat "$folder/log" >&2
    fail "cpack failed under umask $1"
    exit 1
  fi
  local packages=("$folder/$1"/fieldcheck_"$version"_*.deb)
  if [[ ${#packages[@]} != 1 || ! -f ${packages[0]} ]]; then
    fail "expected one fieldcheck_${version}_ARCH.deb, found: $(ls "$folder/$1")"
    exit 1
  fi
  echo "${packages[0]}"
}
deb=$(package 022)
other=$(package 002)
cmp -s "$deb" "$other" ||
  fail "the package changes with the umask; its members under umask 022, then 002:" \
    $'\n'"$(ar tv "$deb")"$'\n'"$(ar tv "$other")"$'\n'"$(diff <(dpkg-deb -c "$deb") \
      <(dpkg-deb -c "$other"))"

[[ $(dpkg-deb -f "$deb" Package) == fieldcheck ]] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version: $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends =~ (^|, )libgmp10( |,|$) ]] || fail "Depends has no libgmp10: $depends"

root=$folder/root
dpkg-deb -x "$deb" "$root"
expected_files=$(
  for program in "${programs[@]}"; do
    echo "usr/bin/$program"
    echo "usr/share/man/man1/$program.1.gz"
  done
  echo usr/share/bash-completion/completions/fieldfile
  echo usr/share/doc/fieldcheck/copyright
  echo usr/share/doc/fieldcheck/changelog.gz
  echo usr/share/doc/fieldcheck/README.md.gz
  echo usr/share/lintian/overrides/fieldcheck
  for example in "$examples"/*; do echo "usr/share/doc/fieldcheck/examples/${example##*/}"; done
)
expect_files packaged "$root" "$expected_files"
expect_links packaged "$root" "$(completion_links usr/share "${programs[@]}")"

for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  [[ -f $page ]] && gzip -dc "$page" | cmp -s - "$build/man/$program.1" ||
    fail "$program.1.gz is not the built page $build/man/$program.1, compressed"
done
diff -r "$examples" "$root/usr/share/doc/fieldcheck/examples" >/dev/null ||
  fail "the packaged examples are not those of $examples"
# The copyright file: the header of the machine-readable form, then one paragraph for all files
# whose license text, each line indented by a space and an empty one written as " .", is that
# of LICENSE after its copyright line.
copyright=$root/usr/share/doc/fieldcheck/copyright
head -n 6 "$copyright" | cmp -s - <(
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: fieldcheck"
  echo
  echo "Files: *"
  sed -n 's/^Copyright (c) /Copyright: /p' "$source/LICENSE"
  echo "License: Expat"
) || fail "copyright: wrong header:"$'\n'"$(head -n 6 "$copyright")"
tail -n +7 "$copyright" | sed 's/^ //; s/^\.$//' |
  cmp -s - <(sed '1,/^Copyright (c) /d' "$source/LICENSE" | sed '1{/^$/d}') ||
  fail "copyright: the license text is not that of LICENSE"
readme=$root/usr/share/doc/fieldcheck/README.md.gz
[[ -f $readme ]] && gzip -dc "$readme" | cmp -s - "$source/README.md" ||
  fail "README.md.gz is not $source/README.md, compressed"
gzip -dc "$root/usr/share/doc/fieldcheck/changelog.gz" | head -n 1 |
  grep -qxF "fieldcheck ($version) unstable; urgency=medium" || fail "changelog: wrong first line"

# The Description names each subcommand of the usage lines of fieldfile --help, as a word.
subcommands=$("$root/usr/bin/fieldfile" --help | sed -n 's/^\(usage:\)\{0,1\} *fieldfile \([a-z][a-z]*\).*/\2/p')
[[ -n $subcommands ]] || fail "fieldfile --help lists no subcommand"
description=$(dpkg-deb -f "$deb" Description)
unnamed=$(for subcommand in $subcommands; do
  grep -qw -- "$subcommand" <<<"$description" || echo "$subcommand"
done)
[[ -z $unnamed ]] ||
  fail "the Description does not name" $unnamed$'\n'"$description"

# expect PROGRAM STATUS STDOUT STDERR ARGS...: runs a packaged program with no input; STDOUT is
# compared with the first lines of its standard output (as many lines as STDOUT has; empty, it
# means no output at all), STDERR with all of its standard error.
expect() {
  local program=$1 status=$2 out=$3 err=$4
  shift 4
  local got=0
  "$root/usr/bin/$program" "$@" </dev/null >"$folder/out.txt" 2>"$folder/err.txt" || got=$?
  [[ $got == "$status" ]] || fail "$program $*: exit status $got, expected $status"
  if [[ -z $out ]]; then
    [[ ! -s $folder/out.txt ]] || fail "$program $*: wrote to standard output"
  else
    local lines
    lines=$(printf '%s' "$out" | grep -c '')
    head -n "$lines" "$folder/out.txt" | cmp -s - <(printf '%s' "$out") ||
      fail "$program $*: standard output began '$(head -n "$lines" "$folder/out.txt")'," \
        "expected '$out'"
  fi
  printf '%s' "$err" | cmp -s - "$folder/err.txt" ||
    fail "$program $*: standard error was '$(cat "$folder/err.txt")', expected '$err'"
}

# One shipped example for each program: the checkers find the wrong example 3 of an add file,
# and examples/add.narrow holds 216 lines, 8 add examples of 27 lines.
failed=$'Example 3 failed.\n'
for program in "${programs[@]}"; do
  case $program in
    narrowcheck) expect narrowcheck 0 "" "$failed" add "$examples/add-wrong.narrow" ;;
    widecheck) expect widecheck 0 "" "$failed" add "$examples/add-wrong.wide" ;;
    refcheck) expect refcheck 0 "" "$failed" add "$examples/add-wrong.dec" ;;
    fieldfile)
      expect fieldfile 0 $'encoding: narrow\nexamples: 8\nends: end of file\n' "" \
        inspect add "$examples/add.narrow" ;;
    *) fail "no shipped example is run for $program" ;;
  esac
done

((failures == 0))
