#!/bin/bash
# Installs into a temporary DESTDIR under another prefix and checks the
# tree file by file, that what was installed works from there, and that the
# manifest removes it all again.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(realpath "$1") source=$(realpath "$2")
prefix=/opt/quill-test
dest=$(mktemp -d -t quill-install.XXXXXX)
manifest=$build/install_manifest_quill.txt
trap 'rm -rf "$dest"; rm -f "$manifest"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" --component quill >/dev/null ||
  { echo "FAIL: cmake --install"; exit 1; }
root=$dest$prefix

expected="bin/quill
share/bash-completion/completions/quill
share/doc/quill/LICENSE
share/doc/quill/README.md
share/man/man1/quill.1"
[ -x "$build/quill-vga" ] &&
  expected=$(printf '%s\nbin/quill-vga\nshare/bash-completion/completions/quill-vga\nshare/man/man1/quill-vga.1' "$expected")
expected=$(LC_ALL=C sort <<<"$expected")
got=$(cd "$dest" && find . ! -type d | sed "s|^\./${prefix#/}/||" | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed tree:
$got
expected:
$expected"

for program in quill quill-vga; do
  [ -e "$root/bin/$program" ] || continue
  [ "$(stat -c %a "$root/bin/$program")" = 755 ] || fail "bin/$program is not mode 755"
  [ "$("$root/bin/$program" --version)" = "$("$build/$program" --version)" ] ||
    fail "installed $program --version differs from the build's"
done
version=$("$root/bin/quill" --version | head -n 1)
[[ $version =~ ^quill\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "quill --version says '$version'"
for file in share/man/man1/quill.1 share/doc/quill/README.md share/doc/quill/LICENSE; do
  [ "$(stat -c %a "$root/$file")" = 644 ] || fail "$file is not mode 644"
done
cmp -s "$root/share/doc/quill/README.md" "$source/README.md" || fail "README.md differs from the source"
cmp -s "$root/share/doc/quill/LICENSE" "$source/LICENSE" || fail "LICENSE differs from the source"
MANWIDTH=80 man -l "$root/share/man/man1/quill.1" 2>/dev/null | grep -q "quill - edit the file descriptions" ||
  fail "the installed manual page does not render its NAME"
if [ -e "$root/bin/quill-vga" ]; then
  [ "$(stat -c %a "$root/share/man/man1/quill-vga.1")" = 644 ] || fail "share/man/man1/quill-vga.1 is not mode 644"
  MANWIDTH=80 man -l "$root/share/man/man1/quill-vga.1" 2>/dev/null | grep -q "quill-vga - edit the file descriptions" ||
    fail "the installed manual page of quill-vga does not render its NAME"
fi
for program in quill quill-vga; do
  [ -e "$root/bin/$program" ] || continue
  bash --norc -c 'source "$0" && complete -p "$1"' "$root/share/bash-completion/completions/$program" "$program" \
    2>/dev/null | grep -q "complete -F _quill $program\$" ||
    fail "the installed completion share/bash-completion/completions/$program does not register for $program"
done

# The manifest lists every installed file (without DESTDIR); with the same
# DESTDIR it removes them.
[ "$(LC_ALL=C sort "$manifest")" = "$(sed "s|^|$prefix/|" <<<"$expected" | LC_ALL=C sort)" ] ||
  fail "manifest: $(cat "$manifest")"
DESTDIR=$dest cmake -DMANIFEST="$manifest" -P "$source/cmake/uninstall.cmake" >/dev/null || fail "uninstall failed"
left=$(find "$dest" ! -type d)
[ -z "$left" ] || fail "left after uninstalling: $left"
[ ! -e "$root/share/doc/quill" ] || fail "share/doc/quill left after uninstalling"

[ "$failures" -eq 0 ] && echo "install: tree, programs, page, completion and uninstall as expected"
exit $((failures > 0))
