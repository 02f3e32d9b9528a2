#!/bin/bash
# The bash completion: options after a dash, directories (not files) after
# -C and --directory in each of its spellings, the values of an option that
# has a fixed set of them, nothing to offer for a value it cannot know, MEM
# for a word.
#   completion_test.sh COMPLETION_SCRIPT
set -u
script=$(realpath "$1")
failures=0
dir=$(mktemp -d -t quill-completion.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/games" "$dir/my docs" "$dir/.hidden"
touch "$dir/notes.txt" "$dir/game.txt"

# complete WORD... : the words of the line, the last one being completed.
complete_line() {
  (cd "$dir" && bash --norc --noprofile -c '
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _quill
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' "$script" "$@")
}

expect() {  # EXPECTED (lines joined by |) -- WORD...
  local expected=$1
  shift 2
  local got
  got=$(complete_line "$@" | paste -sd '|')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: completing '$*': got '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

expect ".hidden|games|my docs"               -- quill -C ""
expect "games"                                 -- quill -C ga
expect ".hidden|games|my docs"               -- quill MEM --directory ""
expect "my docs"                               -- quill --directory my
expect ".hidden|games|my docs"               -- quill --directory = ""
expect "games"                                 -- quill --directory = g
expect ".hidden"                               -- quill -C .h
expect "--description-max|--directory|--driver-pointer" -- quill --d
expect "--directory"                           -- quill --di
expect "--4dos-version|--codepage|--description-max|--directory|--driver-pointer|--help|--keep-layout|--keep-missing|--scale|--version|-C|-V|-h" -- quill -
expect ""                                      -- quill --4dos-version ""
expect "1250|1251|1252|437|850|852|866|utf-8" -- quill --codepage ""
expect "850|852|866"                           -- quill --codepage 8
expect "1250|1251|1252"                        -- quill --codepage = 12
expect ""                                      -- quill --codepage x
expect "MEM|check|cp|describe|list|mv|rm"      -- quill ""
expect "list"                                  -- quill li
expect "--format"                              -- quill list --f
expect "csv|json|text"                         -- quill list --format ""
expect "--no-clobber"                          -- quill -C games mv --no
expect "game.txt|games"                        -- quill rm gam
expect ""                                      -- quill x

[ "$failures" -eq 0 ] && echo "completion: every case as expected"
exit $((failures > 0))
