#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that every file lands
# in its standard place, that the installed desktop entry is valid, and that
# the file types it names are the ones the installed MIME package defines.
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
# The MIME package as the desktop builds its database from it: every
# extension maps to its type, the archive's magic is there, and the desktop
# entry offers Zorvik for exactly these types.
mime="$prefix/share/mime"
errors=$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS="$prefix/share" update-mime-database "$mime" 2>&1 >/dev/null) || { echo "install: update-mime-database: $errors" >&2; exit 1; }
[ -z "$errors" ] || { echo "install: the MIME package: $errors" >&2; exit 1; }
for glob in 'application/x-ls11-archive:*.nb6' 'application/x-ls11-archive:*.n6p' 'text/x-ls11-index:*.ls11'; do
  cut -d: -f2- "$mime/globs2" | grep -qxF "$glob" || { echo "install: $glob is not in the MIME database" >&2; exit 1; }
done
grep -qa 'application/x-ls11-archive' "$mime/magic" || { echo "install: no magic for LS11 archives" >&2; exit 1; }
types=$(sed -n 's/^MimeType=//p' "$prefix/share/applications/zorvik.desktop")
[ "$types" = "application/x-ls11-archive;text/x-ls11-index;" ] ||
  { echo "install: the desktop entry's MimeType is \"$types\"" >&2; exit 1; }
icon=$(identify -format '%wx%h %k' "$prefix/share/icons/hicolor/32x32/apps/zorvik.png")
set -- $icon
[ "$1" = 32x32 ] && [ "$2" -le 16 ] || { echo "install: icon is $icon (want 32x32, 16 colours at most)" >&2; exit 1; }
echo "install: every file in place"
