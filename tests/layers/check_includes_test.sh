#!/bin/bash
# The include check against small trees: a clean one passes, and each kind
# of broken rule is found, named by its file and line.
set -u
checker=$(dirname "$0")/check_includes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# tree NAME: an empty tree with every layer's folder.
tree() {
  mkdir -p "$work/$1"/{app,edit,screen,mouse,dos,pc,text,host/posix,main}
  echo "$work/$1"
}

clean=$(tree clean)
printf '#include <string>\n#include <cstdint>\n#include "pc/pc.h"\n#include "pc/bios_data.h"\n#include "edit/edit_field.h"\n' > "$clean/app/a.cpp"
printf '#include <vector>\n#include "pc/registers.h"\n' > "$clean/pc/machine.h"
printf '#include <termios.h>\n#include "pc/machine.h"\n' > "$clean/pc/keyboard.cpp"
printf '#include <iconv.h>\n#include "pc/file_system.h"\n#include "host/posix/dos_name_lookup.h"\n' > "$clean/text/code_page.cpp"
printf '#include <unistd.h>\n#include "app/program.h"\n#include "pc/machine.h"\n' > "$clean/host/posix/h.cpp"
output=$("$checker" "$clean") || fail "a clean tree is refused: $output"

# expect_refused NAME FILE LINE CONTENT: a tree whose FILE holds CONTENT is
# refused, with FILE:LINE in the report.
expect_refused() {
  local dir
  dir=$(tree "$1")
  mkdir -p "$(dirname "$dir/$2")"
  printf '%b' "$4" > "$dir/$2"
  local output
  if output=$("$checker" "$dir"); then
    fail "$1: passed: $output"
  elif ! grep -qF "$dir/$2:$3:" <<<"$output"; then
    fail "$1: $2:$3 not named in: $output"
  fi
}

expect_refused host_header app/a.cpp 2 '#include <string>\n#include "host/posix/posix_text_files.h"\n'
expect_refused main_header dos/d.cpp 1 '#include "main/options.h"\n'
expect_refused posix_header screen/s.cpp 1 '#include <unistd.h>\n'
expect_refused posix_folder_header mouse/m.h 3 '#pragma once\n\n#include <sys/stat.h>\n'
expect_refused ncurses edit/e.cpp 1 '#include <curses.h>\n'
expect_refused sdl app/v.cpp 1 '  #  include <SDL2/SDL.h>\n'
expect_refused machine_sees_program pc/p.cpp 1 '#include "app/program.h"\n'
expect_refused machine_sees_host pc/p.cpp 1 '#include "host/terminal/terminal_host.h"\n'
expect_refused machine_header_posix pc/p.h 1 '#include <termios.h>\n'
expect_refused machine_for_hosts screen/t.h 2 '#pragma once\n#include "pc/machine.h"\n'
expect_refused host_interfaces dos/f.cpp 1 '#include "pc/file_system.h"\n'
expect_refused face_reaches_machine pc/pc.h 2 '#pragma once\n#include "pc/machine.h"\n'
expect_refused machine_sees_text pc/type_ahead.cpp 1 '#include "text/text_encoding.h"\n'
expect_refused text_sees_display_host text/t.cpp 1 '#include "host/terminal/key_decoder.h"\n'
expect_refused text_sees_program text/t.h 2 '#pragma once\n#include "app/program.h"\n'
expect_refused unrooted app/b.cpp 1 '#include "program.h"\n'

if "$checker" "$work/missing" >/dev/null 2>&1; then
  fail "a missing tree passes"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "check_includes_test: all cases as expected"
