#!/bin/bash
# The manual page renders without a warning under groff, mandoc and man, and
# says what --help says: every option, variable and key with the same text.
# The window's page, where given, renders as cleanly, names only options
# that --help lists and points to quill(1) for the rest.
#   manual_page_test.sh QUILL_BINARY MANUAL_PAGE [WINDOW_BINARY WINDOW_PAGE]
set -u
quill=$1 page=$2 window=${3:-} window_page=${4:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in groff mandoc man; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done

lint() {  # PAGE
  local out
  out=$(groff -ww -man -z "$1" 2>&1) || fail "groff failed on $1"
  [ -z "$out" ] || fail "groff -ww $1: $out"
  out=$(mandoc -T lint "$1" 2>&1) || fail "mandoc -T lint $1: $out"
  [ -z "$out" ] || fail "mandoc -T lint $1: $out"
  out=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null) || fail "man -l failed on $1"
  [ -z "$out" ] || fail "man --warnings -l $1: $out"
}
lint "$page"

# One section of the page as plain text, one paragraph a line, blanks
# squeezed (at this width nothing is broken or hyphenated).
section() {
  groff -man -Tascii -rLL=1000n -P-cbou "$page" 2>/dev/null |
    awk -v name="$1" '/^[A-Z]/ { on = ($0 == name); next } on' |
    awk 'BEGIN { RS = "" } { gsub(/[ \n]+/, " "); sub(/^ /, ""); print }'
}
# The entries of one section of --help ("  left   text" with indented
# continuation lines), one per line, blanks squeezed.
help_entries() {
  "$quill" --help | awk -v name="$1" '
    /^[A-Z][a-z]*.*:$/ { on = index($0, name ":") == 1 || index($0, name " (") == 1; next }
    /^$/ { on = 0 }
    on && substr($0, 1, 28) !~ /^ *$/ { if (entry != "") print entry; entry = $0; next }
    on { entry = entry " " $0 }
    END { if (entry != "") print entry }' | tr -s ' ' ' ' | sed 's/^ //'
}

check() {  # HELP_SECTION MAN_SECTION
  local text entries count=0
  text=$(section "$2")
  [ -n "$text" ] || { fail "no $2 section in the page"; return; }
  entries=$(help_entries "$1")
  while IFS= read -r entry; do
    count=$((count + 1))
    grep -qxF -- "$entry" <<<"$text" || fail "$2 of the page lacks: $entry"
  done <<<"$entries"
  [ "$count" -gt 0 ] || fail "--help has no $1 section"
  echo "$2: $count entries of --help found"
}
check Options OPTIONS
check Keys KEYS

# Environment: --help says "as --option", the page says that and the text.
env_text=$(section ENVIRONMENT)
while read -r variable _ option; do
  grep -q -- "^$variable as $option: " <<<"$env_text" ||
    fail "ENVIRONMENT of the page lacks $variable as $option"
done < <(help_entries Environment)
[ -n "$(help_entries Environment)" ] || fail "--help has no Environment section"

# Every QUILL_ variable the page names is one --help lists.
for variable in $(grep -o 'QUILL_[A-Z0-9_]*' "$page" | sort -u); do
  "$quill" --help | grep -q "^  $variable " || fail "the page names $variable, --help does not list it"
done

# The version in the page's header is the program's.
version=$("$quill" --version | head -n 1)
grep -q "^\.TH QUILL 1 [^ ]* \"$version\"" "$page" || fail "the page's header does not name $version"

if [ -n "$window_page" ]; then
  lint "$window_page"
  MANWIDTH=80 man -l "$window_page" 2>/dev/null | grep -q "quill-vga - edit the file descriptions" ||
    fail "the window's page does not render its NAME"
  grep -q '^\.BR quill (1)$' "$window_page" || fail "the window's page does not point to quill(1)"
  for option in $(grep -o '\\-\\-[a-z\\-]*' "$window_page" | sed 's/\\//g' | sort -u); do
    "$window" --help | grep -qE -- "^ +(-., )?$option([= ]|$)" || fail "the window's page names $option, --help does not list it"
  done
  [ "$(grep -c '\\-\\-' "$window_page")" -gt 0 ] || fail "the window's page names none of its options"
  grep -q "^\.TH QUILL-VGA 1 [^ ]* \"$version\"" "$window_page" || fail "the window's page header does not name $version"
fi

[ "$failures" -eq 0 ] && echo "manual page: clean and in step with --help"
exit $((failures > 0))
