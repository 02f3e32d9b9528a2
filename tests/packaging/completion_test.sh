#!/bin/bash
# The bash completion of quill and of quill-vga, each through the function
# the script registers for it: options after a dash, directories (not files)
# after -C and --directory in each of its spellings, the values of an option
# that has a fixed set of them, nothing to offer for a value it cannot know,
# MEM for a word.
#   completion_test.sh COMPLETION_SCRIPT
set -u
script=$(realpath "$1")
failures=0
dir=$(mktemp -d -t quill-completion.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/games" "$dir/my docs" "$dir/.hidden"
touch "$dir/notes.txt" "$dir/game.txt"

# complete WORD... : the words of the line, the first the program, the last
# the one being completed.
complete_line() {
  (cd "$dir" && bash --norc --noprofile -c '
    source "$0"
    function=$(complete -p "$1" 2>/dev/null | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    [ -n "$function" ] || { echo "(no completion for $1)"; exit; }
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    "$function"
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

for program in quill quill-vga; do
  expect ".hidden|games|my docs"               -- "$program" -C ""
  expect "games"                                 -- "$program" -C ga
  expect ".hidden|games|my docs"               -- "$program" MEM --directory ""
  expect "my docs"                               -- "$program" --directory my
  expect ".hidden|games|my docs"               -- "$program" --directory = ""
  expect "games"                                 -- "$program" --directory = g
  expect ".hidden"                               -- "$program" -C .h
  expect "--description-max|--directory|--driver-pointer" -- "$program" --d
  expect "--directory"                           -- "$program" --di
  expect "--4dos-version|--codepage|--description-max|--directory|--driver-pointer|--help|--keep-layout|--keep-missing|--scale|--version|-C|-V|-h" -- "$program" -
  expect ""                                      -- "$program" --4dos-version ""
  expect "1250|1251|1252|437|850|852|866|utf-8" -- "$program" --codepage ""
  expect "850|852|866"                           -- "$program" --codepage 8
  expect "1250|1251|1252"                        -- "$program" --codepage = 12
  expect ""                                      -- "$program" --codepage x
  [ "$program" = quill-vga ] && expect "MEM"    -- "$program" ""
  expect ""                                      -- "$program" x
done
# The subcommands are quill's alone.
expect "MEM|check|cp|describe|list|mv|rm"      -- quill ""
expect "list"                                  -- quill li
expect "--format"                              -- quill list --f
expect "csv|json|text"                         -- quill list --format ""
expect "--no-clobber"                          -- quill -C games mv --no
expect "game.txt|games"                        -- quill rm gam
expect ""                                      -- quill-vga li

[ "$failures" -eq 0 ] && echo "completion: every case as expected"
exit $((failures > 0))
