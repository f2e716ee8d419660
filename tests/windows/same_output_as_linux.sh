#!/usr/bin/env bash
# Runs the Linux zorvik-cli and the Windows zorvik-cli.exe (under Wine) on the
# same inputs and compares every file they write, byte for byte. Names hold
# Japanese: the Linux index file keeps them as UTF-8 bytes, the Windows one
# in code page 932, and the two must say the same.
set -euo pipefail
linux_cli=$(realpath -m "$1") wine_run=$(realpath -m "$2") windows_cli=$(realpath -m "$3")
if [ ! -x "$linux_cli" ]; then
  echo "SKIP: no Linux zorvik-cli at $linux_cli (make build, or make test-windows, builds it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
same() { cmp "$1" "$2" >/dev/null || fail "$1 and $2 differ"; }

# Members: text with CR LF, every byte value, an empty one, one large enough
# to be cut into parts on several threads.
mkdir -p in
printf 'line one\r\nline two\n' > in/m.000
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 3)' > in/m.001
: > in/m.002
python3 -c 'import random, sys; r = random.Random(11); sys.stdout.buffer.write(bytes(r.choice(b"abcdefgh\0\xff") for _ in range(3 << 20)))' > in/m.003
name='データ'
printf '%s.nb6\r\nm.000\r\nm.001\r\nm.002\r\nm.003\r\n' "$name" > in/linux.ls11
iconv -f UTF-8 -t CP932 in/linux.ls11 > in/windows.ls11

# build: the same archive from the same members.
"$linux_cli" build in/linux.ls11 -o linux.nb6
"$wine_run" "$windows_cli" build 'in\windows.ls11' -o windows.nb6
same linux.nb6 windows.nb6
# and to standard output (binary mode: no LF turned into CR LF)
"$wine_run" "$windows_cli" build 'in\windows.ls11' -o - > stdout.nb6
same linux.nb6 stdout.nb6

# extract: the same member files and the same index file, in its code page.
mkdir -p l w
cp linux.nb6 "l/$name.nb6"
cp linux.nb6 "w/$name.nb6"
(cd l && "$linux_cli" extract "$name.nb6")
(cd w && "$wine_run" "$windows_cli" extract "$name.nb6")
for i in 000 001 002 003; do same "l/$name/$name.$i" "w/$name/$name.$i"; done
same "l/$name/$name.000" in/m.000
iconv -f UTF-8 -t CP932 "l/$name/$name.ls11" > expected-index.ls11
same expected-index.ls11 "w/$name/$name.ls11"
[ "$(ls "w/$name" | wc -l)" -eq 5 ] || fail "the Windows extraction wrote other files: $(ls "w/$name")"

# A name that code page 932 cannot hold: refused, nothing written.
mkdir -p x
cp linux.nb6 x/naïve€ü.nb6
if (cd x && "$wine_run" "$windows_cli" extract 'naïve€ü.nb6' 2> ../err.txt); then fail "a name outside code page 932 was extracted"; fi
grep -q 'code page 932' err.txt || fail "no code-page message: $(cat err.txt)"
[ "$(ls x)" = "naïve€ü.nb6" ] || fail "something was written: $(ls x)"
echo "same archives, members and index files"
