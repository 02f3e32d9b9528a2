#!/bin/bash
# Installs the Debian package into this machine, checks what it installed,
# and removes it again: dpkg -i first, then apt install ./quill_*.deb, which
# also resolves the dependencies.
#   deb_check.sh quill_<version>_<arch>.deb
set -u
deb=$(realpath "$1")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ "$(id -u)" -eq 0 ]; then sudo=""
elif command -v sudo >/dev/null; then sudo=sudo
else echo "deb-check installs into this machine: run it as root or install sudo" >&2; exit 1
fi
if dpkg-query -W -f='${Status}' quill 2>/dev/null | grep -q "install ok installed"; then
  echo "A quill package is installed already; deb-check would replace and then remove it." >&2
  echo "Remove it first (dpkg -r quill) or check the package elsewhere." >&2
  exit 1
fi

version=$(dpkg-deb -f "$deb" Version)
echo "== $(basename "$deb"): $(dpkg-deb -f "$deb" Package) $version, $(dpkg-deb -f "$deb" Architecture)"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
[ "$(basename "$deb")" = "quill_${version}_$(dpkg --print-architecture).deb" ] || fail "file name $(basename "$deb")"
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "no dependencies from the shared libraries"

check_installed() {  # how it was installed
  local how=$1
  dpkg-query -W -f='${Status}' quill 2>/dev/null | grep -q "install ok installed" || { fail "$how: not installed"; return; }
  [ "$(command -v quill)" = /usr/bin/quill ] || fail "$how: quill is $(command -v quill), not /usr/bin/quill"
  [ "$(quill --version | head -n 1)" = "quill $version" ] || fail "$how: quill --version says '$(quill --version | head -n 1)'"
  [ "$(man -w quill)" = /usr/share/man/man1/quill.1.gz ] || fail "$how: man -w quill gives '$(man -w quill)'"
  MANWIDTH=80 man quill 2>/dev/null | grep -q "quill - edit the file descriptions" || fail "$how: man quill shows no NAME"
  local warnings
  warnings=$(MANWIDTH=80 man --warnings quill 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$how: man --warnings quill: $warnings"
  [ "$(command -v quill-vga)" = /usr/bin/quill-vga ] || fail "$how: quill-vga is '$(command -v quill-vga)', not /usr/bin/quill-vga"
  [ "$(man -w quill-vga)" = /usr/share/man/man1/quill-vga.1.gz ] || fail "$how: man -w quill-vga gives '$(man -w quill-vga)'"
  warnings=$(MANWIDTH=80 man --warnings quill-vga 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$how: man --warnings quill-vga: $warnings"
  for file in /usr/share/doc/quill/copyright /usr/share/doc/quill/changelog.gz /usr/share/doc/quill/README.md \
              /usr/share/bash-completion/completions/quill /usr/share/bash-completion/completions/quill-vga; do
    [ -f "$file" ] || fail "$how: $file missing"
  done
  echo "$how: installed, quill --version, man quill and man quill-vga as expected"
}

check_removed() {
  local how=$1
  $sudo dpkg -r quill >/dev/null || fail "$how: dpkg -r quill failed"
  dpkg-query -W -f='${Status}' quill 2>/dev/null | grep -q "install ok installed" && fail "$how: still installed"
  for file in /usr/bin/quill /usr/bin/quill-vga /usr/share/man/man1/quill.1.gz /usr/share/man/man1/quill-vga.1.gz \
              /usr/share/doc/quill; do
    [ ! -e "$file" ] || fail "$how: $file left after dpkg -r"
  done
  echo "$how: removed"
}

$sudo dpkg -i "$deb" || fail "dpkg -i failed"
check_installed "dpkg -i"
check_removed "dpkg -i"

$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null || fail "apt install ./$(basename "$deb") failed"
check_installed "apt install"
check_removed "apt install"

[ "$failures" -eq 0 ] && echo "deb-check: the package installs, works and goes again"
exit $((failures > 0))
