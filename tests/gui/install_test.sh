#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that every file lands
# in its standard place and that the installed desktop entry is valid.
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR FILE...}
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in "$@"; do
  [ -f "$prefix/$f" ] || { echo "install: $f is missing" >&2; exit 1; }
done
for f in bin/zorvik bin/zorvik-cli; do
  [ ! -e "$prefix/$f" ] || [ -x "$prefix/$f" ] || { echo "install: $f is not executable" >&2; exit 1; }
done
desktop-file-validate "$prefix/share/applications/zorvik.desktop"
icon=$(identify -format '%wx%h %k' "$prefix/share/icons/hicolor/32x32/apps/zorvik.png")
set -- $icon
[ "$1" = 32x32 ] && [ "$2" -le 16 ] || { echo "install: icon is $icon (want 32x32, 16 colours at most)" >&2; exit 1; }
echo "install: every file in place"
