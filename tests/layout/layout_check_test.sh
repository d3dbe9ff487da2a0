#!/usr/bin/env bash
# scripts/check-layout on a copy of the tree: the tree as it is passes; an include planted
# against the layout fails the check, which names its file and line; what the layout allows
# stays allowed.
# Usage: layout_check_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for folder in platform link account update shell ui app server tests bench fuzz demo; do
  [ ! -d "$source/$folder" ] || cp -r "$source/$folder" "$work/"
done
check() { /usr/bin/python3 "$source/scripts/check-layout" "$work"; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

check >/dev/null 2>"$work/.out" || fail "the tree as it is: $(cat "$work/.out")"

# file to plant, its include line, whether the check must refuse it
cases=(
  'link/planted.h|#include "ui/Dorvan_로그인.h"|refused'
  'platform/planted.cpp|#include "link/ServerUtil.h"|refused'
  'account/planted.cpp|#include "update/델타목록.h"|refused'
  'update/planted.cpp|#include "shell/설정파일.h"|refused'
  'update/planted.cpp|#include <sys/stat.h>|refused'
  'shell/planted.cpp|  #  include <unistd.h>|refused'
  'ui/planted.cpp|#include <Windows.h>|refused'
  'app/planted.cpp|#include <netinet/in.h>|refused'
  'server/planted.cpp|#include "update/업데이트작업.h"|refused'
  'server/planted.cpp|#include "account/조회.h"|refused'
  'server/planted.cpp|#include "update/설치일지.h"|allowed'
  'server/planted.cpp|#include <sys/epoll.h>|allowed'
  'app/planted.cpp|#include "ui/Dorvan_로그인.h"|allowed'
  'update/planted.cpp|#include "link/압축파일명.h"|allowed'
  'tests/planted.cpp|#include <unistd.h>|allowed'
  'platform/planted.cpp|#include <fcntl.h>|allowed'
  'shell/planted.cpp|#include <cstdio>|allowed'
)
for case in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$case"
  printf '// planted\n%s\n' "$line" >"$work/$file"
  if check >/dev/null 2>"$work/.out"; then
    [ "$expected" = allowed ] || fail "$file with '$line' passed"
  elif [ "$expected" = allowed ]; then
    fail "$file with '$line' was refused: $(cat "$work/.out")"
  elif ! grep -q "^$file:2: " "$work/.out"; then
    fail "$file with '$line' was refused without naming $file:2: $(cat "$work/.out")"
  fi
  rm "$work/$file"
done

[ "$failures" = 0 ] || exit 1
echo "layout check: ${#cases[@]} planted includes judged as the layout says"
