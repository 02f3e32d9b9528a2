#!/bin/bash
# The set-up as a new user meets it: the README's first lines give the one
# line that brings make and git onto a minimal Debian, and a user without
# root or sudo whom a Debian package is missing is told the apt-get line to
# run as root, without the recommended packages (following the line without
# it installs hundreds more than the build needs).
#   setup_test.sh SOURCE_DIR
set -u
source=$(realpath "$1")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -n 12 "$source/README.md" | grep -qF "apt-get install --no-install-recommends make git" ||
  fail "the README's first 12 lines do not give the line that installs make and git"

if ! command -v dpkg-query >/dev/null; then
  echo "skipped the missing package: not a Debian system"
else
  # A PATH of only what the Makefile's check runs, so that there is no sudo;
  # root runs it as nobody.
  bin=$(mktemp -d -t quill-setup.XXXXXX)
  trap 'rm -rf "$bin"' EXIT
  for tool in make bash sh dpkg-query grep id nproc env; do
    ln -s "$(command -v "$tool")" "$bin/$tool" || fail "no $tool"
  done
  chmod 755 "$bin"
  as_user=()
  [ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  missing=quill-test-no-such-package
  out=$("${as_user[@]}" "$bin/env" -i PATH="$bin" HOME=/ \
        make --no-print-directory -C "$source" deps RUN_PACKAGES="make $missing" 2>&1)
  status=$?
  [ "$status" -ne 0 ] || fail "make deps succeeded with $missing missing"
  grep -qxF "    apt-get install --no-install-recommends $missing" <<<"$out" ||
    fail "no apt-get line with --no-install-recommends for the missing package alone:
$out"
  grep -qF "su -c 'apt-get install --no-install-recommends $missing'" <<<"$out" ||
    fail "the su -c example lacks --no-install-recommends:
$out"
fi

[ "$failures" -eq 0 ] && echo "setup: README's first lines and the line for a user without sudo as expected"
exit $((failures > 0))
