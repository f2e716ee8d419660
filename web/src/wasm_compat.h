#pragma once
// What Linux has and emscripten's C library does not: renameat2. The page
// renames no file; the call fails as a kernel without it fails.
#include <cstdio>

#define RENAME_NOREPLACE (1 << 0)
#define RENAME_EXCHANGE (1 << 1)
extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags);
