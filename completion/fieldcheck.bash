# Bash completion of narrowcheck, widecheck, refcheck and fieldfile: operations, encodings,
# subcommands and options, and file names by the extension of each encoding.

_fieldcheck_operations="add mul mul2 mul3 square"
_fieldcheck_encodings="narrow wide dec"

# The helpers complete the word in $cur, a local variable of the function that calls them.

# _fieldcheck_reply WORDS: the words of WORDS that begin with the word being completed.
_fieldcheck_reply() {
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W "$1" -- "$cur")
}

# _fieldcheck_files [EXTENSION...]: directories and the files that end in .EXTENSION (any file
# when no extension is given).
_fieldcheck_files() {
  local extension
  compopt -o filenames 2>/dev/null || true
  if (($# == 0)); then
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
  for extension; do
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!*.$extension" -- "$cur")
  done
}

# narrowcheck, widecheck, refcheck: [numiters] op filename, the file in the checker's encoding.
_fieldcheck_checker() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]} extension
  case ${1##*/} in
    narrowcheck) extension=narrow ;;
    widecheck) extension=wide ;;
    *) extension=dec ;;
  esac
  if [[ " $_fieldcheck_operations " == *" ${COMP_WORDS[COMP_CWORD - 1]} "* ]]; then
    _fieldcheck_files "$extension"
  elif ((COMP_CWORD <= 2)); then
    _fieldcheck_reply "$_fieldcheck_operations"
  fi
}

# fieldfile SUBCOMMAND [OPTION...] OP ARGUMENT...
_fieldcheck_fieldfile() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  if ((COMP_CWORD == 1)); then
    _fieldcheck_reply "inspect check convert show generate --help --version"
    return
  fi
  # bash splits --opt=value at "=" (COMP_WORDBREAKS): its value is completed after "--opt" "=".
  if [[ $cur == = ]]; then
    cur=""
  elif [[ $prev == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  local subcommand=${COMP_WORDS[1]} options
  case $subcommand in
    inspect) options="--encoding --strict --help" ;;
    check) options="--encoding --jobs --max --format --quiet --strict --help" ;;
    convert) options="--from --to --help" ;;
    show) options="--encoding --hex --help" ;;
    generate) options="--wrong --edges --help" ;;
    *) return ;;
  esac
  case $prev in
    --encoding | -e | --from | --to)
      _fieldcheck_reply "$_fieldcheck_encodings"
      return
      ;;
    --max)
      _fieldcheck_reply "all"
      return
      ;;
    --format)
      _fieldcheck_reply "text json"
      return
      ;;
    --jobs | -j | --wrong) return ;;
  esac
  if [[ $cur == -* ]]; then
    _fieldcheck_reply "$options"
    return
  fi
  # The arguments before this one, their options and the options' values left out; with
  # --encoding or --from a file of any extension may be read.
  local i word position=0 any_file=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ ${COMP_WORDS[i + 1]} == = ]]; then # --opt=value
      [[ $word != --encoding && $word != --from ]] || any_file=1
      i=$((i + 2))
      continue
    fi
    case $word in
      --encoding | -e | --from)
        any_file=1
        i=$((i + 1))
        ;;
      --to | --jobs | -j | --max | --format | --wrong) i=$((i + 1)) ;;
      -*) ;;
      *) position=$((position + 1)) ;;
    esac
  done
  if ((position == 0)); then
    _fieldcheck_reply "$_fieldcheck_operations"
    return
  fi
  case $subcommand:$position in
    check:* | inspect:1 | show:1 | convert:1)
      if ((any_file)); then _fieldcheck_files; else _fieldcheck_files $_fieldcheck_encodings; fi
      ;;
    convert:2 | generate:3) _fieldcheck_files ;;
  esac
}

complete -F _fieldcheck_checker narrowcheck widecheck refcheck
complete -F _fieldcheck_fieldfile fieldfile
