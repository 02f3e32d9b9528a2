#!/bin/bash
# The layers' include rules, checked over a source tree (default: src):
#   - the program (app, edit, screen, mouse, dos) includes only the program's
#     headers, the machine's program face (the pc headers listed in
#     PROGRAM_FACE below) and the C++ standard library: no host, no main, no
#     POSIX, ncurses or SDL header, and none of the machine's parts that only
#     the hosts drive (pc/machine.h, the host interfaces, the keyboard, ...);
#   - the headers of that face include no other part of the machine;
#   - the machine's sources (pc) include no header of the program, the hosts
#     or main, and its headers only the C++ standard library besides pc, so
#     that nothing outside C++ reaches the program through them.
# Each broken rule is printed as file:line: the include, and why; the exit
# status is 1 when there is one.
set -u
root=${1:-src}
if [ ! -d "$root" ]; then
  echo "check_includes: no source tree at $root" >&2
  exit 2
fi
status=0

# What of the machine the program may see: the PC's memory, ports and
# interrupts, and the numbers and layouts that go through them.
PROGRAM_FACE='pc/(pc|machine_config|registers|bios_data|dos_codes|interrupts|host_call|description_line)\.h'

# violation FILE LINE TEXT WHY
violation() {
  echo "$1:$2: $3  ($4)"
  status=1
}

# check FOLDER... -- QUOTED_PREFIXES STD_ONLY_GLOB [PC_FACE]
#   every "x/..." include must start with one of QUOTED_PREFIXES; in files
#   matching STD_ONLY_GLOB every <...> include must be a C++ standard header
#   (a plain name: no .h, no folder); with PC_FACE, every "pc/..." include
#   must match it.
check() {
  local folders=() allowed file line text
  while [ "$1" != "--" ]; do folders+=("$1"); shift; done
  shift
  allowed=$1
  local std_only=$2
  local face=${3:-}
  for folder in "${folders[@]}"; do
    [ -d "$root/$folder" ] || continue
    while IFS= read -r -d '' file; do
      while IFS=: read -r line text; do
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
          local header=${BASH_REMATCH[1]}
          if [[ ! $header =~ ^($allowed)/ ]]; then
            violation "$file" "$line" "$text" "$folder may include only: ${allowed//|/, }"
          elif [[ -n $face && $header == pc/* && ! $header =~ ^$face$ ]]; then
            violation "$file" "$line" "$text" "a host's part of the machine; the program sees only its face"
          fi
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
          local header=${BASH_REMATCH[1]}
          # shellcheck disable=SC2053
          if [[ $file == $std_only && ! $header =~ ^[a-z_]+$ ]]; then
            violation "$file" "$line" "$text" "not a C++ standard header"
          fi
        fi
      done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file")
    done < <(find "$root/$folder" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
  done
}

check app edit screen mouse dos -- 'app|edit|screen|mouse|dos|pc' '*' "$PROGRAM_FACE"
check pc -- 'pc' '*.h'
# The text path is the hosts' own: the machine's faces and the hosts' shared
# parts below it, never a display host or the program.
check text -- 'text|pc|host/posix' ''

# The face itself reaches nothing else of the machine, so that the program
# sees no more of it through them.
while IFS= read -r -d '' file; do
  rel=${file#"$root"/}
  [[ $rel =~ ^$PROGRAM_FACE$ ]] || continue
  while IFS=: read -r line text; do
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(pc/[^\"]*)\" && ! ${BASH_REMATCH[1]} =~ ^$PROGRAM_FACE$ ]]; then
      violation "$file" "$line" "$text" "the program's face of the machine includes only the face"
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find "$root/pc" -maxdepth 1 -type f -name '*.h' -print0 2>/dev/null | sort -z)

if [ $status -eq 0 ]; then
  echo "check_includes: the layers keep to their includes in $root"
fi
exit $status
