#!/bin/bash
# quill.exe end to end under Wine: each case starts it in a directory of its
# own in a detached 80x25 tmux pane (Wine's console draws there), types, and
# checks the screen and the files on disk afterwards (the bytes, Wine's
# user.DOSATTRIB for the hidden attribute).
#   wine_e2e.sh QUILL_EXE WORK_DIR
# Wine boots once into WORK_DIR/wineprefix; every wait is bounded.
set -u
exe=$(realpath "$1")
work=$(realpath -m "$2")
mkdir -p "$work"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
# A tmux server of each case's own.
socket=
# Seconds a step may take: Wine's first start in a fresh prefix is slow.
BOOT_TIMEOUT=180
STEP_TIMEOUT=40
failures=0

cleanup() {
  [ -n "$socket" ] && tmux -u -L "$socket" kill-server 2>/dev/null
  timeout 20 wineserver -k 2>/dev/null
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Booting Wine into $WINEPREFIX"
  timeout "$BOOT_TIMEOUT" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed or timed out" >&2; exit 1; }
fi
timeout "$BOOT_TIMEOUT" wineserver -w

fail() {
  echo "FAIL [$case_name]: $*" >&2
  tmux -u -L "$socket" capture-pane -p -t quill 2>/dev/null | sed 's/^/    | /' >&2
  failures=$((failures + 1))
}

screen() { tmux -u -L "$socket" capture-pane -p -t quill 2>/dev/null; }

# wait_for TEXT: the screen shows TEXT within STEP_TIMEOUT seconds.
wait_for() {
  local deadline=$((SECONDS + STEP_TIMEOUT))
  while [ $SECONDS -lt $deadline ]; do
    screen | grep -qF -- "$1" && return 0
    sleep 0.2
  done
  fail "the screen never showed: $1"
  return 1
}

# wait_exit: quill.exe ended; its exit code in $exit_code.
wait_exit() {
  local deadline=$((SECONDS + STEP_TIMEOUT))
  while [ $SECONDS -lt $deadline ]; do
    if [ -s "$rc_file" ]; then exit_code=$(cat "$rc_file"); return 0; fi
    sleep 0.2
  done
  fail "quill.exe did not end"
  return 1
}

keys() { tmux -u -L "$socket" send-keys -t quill "$@"; sleep 0.3; }

# start: quill.exe in $dir, its first screen shown.
start() {
  rc_file=$work/$case_name.rc
  rm -f "$rc_file"
  tmux -u -L "$socket" new-session -d -s quill -x 80 -y 25 \
    "cd '$dir' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all DISPLAY= wine '$exe'; echo \$? > '$rc_file'; sleep 60"
  wait_for "[Esc] Save & Exit"
}

new_case() {
  [ -n "$socket" ] && tmux -u -L "$socket" kill-server 2>/dev/null
  case_name=$1
  socket=quill-wine-$$-$case_name
  dir=$work/cases/$case_name
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "== $case_name"
}

expect_file() {  # expect_file NAME BYTES (printf format)
  local want
  want=$(printf "$2" | od -c)
  [ "$(od -c < "$dir/$1")" = "$want" ] || fail "$1 holds $(od -c < "$dir/$1" | head -5), not $want"
}

expect_hidden() {
  getfattr --only-values -n user.DOSATTRIB "$dir/$1" 2>/dev/null | tr -d '\0' | grep -qE '^0x[0-9a-fA-F]*[2367abefABEF]$' ||
    fail "$1 is not hidden (user.DOSATTRIB: $(getfattr -d "$dir/$1" 2>/dev/null | tail -n +2))"
}

# The listing: files with their sizes and descriptions, a folder, a Unicode
# name; Alt-X leaves the file as it was.
new_case listing
printf 'hello.txt A greeting\r\n' > "$dir/descript.ion"
printf 'hi\n' > "$dir/hello.txt"
printf 'x' > "$dir/Ünï.txt"
mkdir "$dir/sub"
if start; then
  wait_for "HELLO.TXT     3 "
  screen | grep -qE '^HELLO\.TXT .* A greeting' || fail "no description beside HELLO.TXT"
  screen | grep -qE '^SUB +<DIR>' || fail "no folder SUB"
  screen | grep -qF 'ÜNï.TXT' || fail "no Unicode name"
  keys M-x
  wait_exit && [ "$exit_code" = 0 ] || fail "Alt-X ended with ${exit_code:-nothing}"
  expect_file descript.ion 'hello.txt A greeting\r\n'
fi

# Typing and Esc: the new description saved with CR LF, the new file
# hidden. (The listing's order is the directory's: one file to describe.)
new_case typing
printf 'b' > "$dir/b.txt"
if start; then
  wait_for "B.TXT"
  keys -l 'Typed on Windows'
  wait_for "Typed on Windows"
  keys Escape
  wait_exit && [ "$exit_code" = 0 ] || fail "Esc ended with ${exit_code:-nothing}"
  expect_file descript.ion 'b.txt Typed on Windows\r\n'
  expect_hidden descript.ion
fi

# A hidden file stays hidden through the replacement; a file that is not
# UTF-8 is in the OEM code page (437 here): its bytes come back as they
# were, and a typed ü is saved as 437's byte. The line of a hidden file,
# which is not listed, is kept.
new_case code_page
printf 'h.txt gr\x81n\r\n' > "$dir/descript.ion"
setfattr -n user.DOSATTRIB -v '"0x2"' "$dir/descript.ion"
printf 'h' > "$dir/h.txt"
setfattr -n user.DOSATTRIB -v '"0x2"' "$dir/h.txt"
printf 'b' > "$dir/b.txt"
if start; then
  wait_for "B.TXT"
  keys -l 'ü too'
  wait_for "ü too"
  keys Escape
  wait_exit && [ "$exit_code" = 0 ] || fail "Esc ended with ${exit_code:-nothing}"
  expect_file descript.ion 'b.txt \x81 too\r\nh.txt gr\x81n\r\n'
  expect_hidden descript.ion
fi

# Another program writes the file while quill.exe runs: the save puts the
# user's change onto what is there now.
new_case merge
printf 'h.txt One\r\n' > "$dir/descript.ion"
setfattr -n user.DOSATTRIB -v '"0x2"' "$dir/descript.ion"
printf 'h' > "$dir/h.txt"
setfattr -n user.DOSATTRIB -v '"0x2"' "$dir/h.txt"
printf 'b' > "$dir/b.txt"
if start; then
  wait_for "B.TXT"
  printf 'h.txt From elsewhere\r\n' > "$dir/descript.ion"
  keys -l 'Mine'
  wait_for "Mine"
  keys Escape
  wait_exit && [ "$exit_code" = 0 ] || fail "Esc ended with ${exit_code:-nothing}"
  expect_file descript.ion 'b.txt Mine\r\nh.txt From elsewhere\r\n'
fi

# A read-only descript.ion (Wine's read-only is the mode's) is left alone,
# and the save says why.
new_case read_only
printf 'b.txt Kept\r\n' > "$dir/descript.ion"
setfattr -n user.DOSATTRIB -v '"0x2"' "$dir/descript.ion"
chmod a-w "$dir/descript.ion"
printf 'b' > "$dir/b.txt"
if start; then
  wait_for "Kept"
  keys -l ' changed'
  keys Escape
  wait_for "read-only"
  expect_file descript.ion 'b.txt Kept\r\n'
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures Wine check(s) failed" >&2
  exit 1
fi
echo "All Wine cases passed"
