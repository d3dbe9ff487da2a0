#!/usr/bin/env bash
# The wrapper /usr/bin/dorvan and the user's launcher folder: made the user's alone (0700, a
# settings file there 0600) whatever the umask, an older package's folder tightened, and a folder that
# someone else made or that others may write refused before anything in it runs or is read.
# The installed launcher is a stand-in that says where it runs from.
# Usage: launcher_wrapper_test.sh WRAPPER
set -euo pipefail
wrapper=$(realpath "$1")
# shellcheck source=scratch.sh
source "$(dirname "$0")/scratch.sh"
fail() {
  echo "FAILED: $*"
  exit 1
}

root=$work/root
mkdir -p "$root/usr/bin" "$root/usr/lib/dorvan" "$root/etc/dorvan"
cp "$wrapper" "$root/usr/bin/dorvan"
printf '#!/bin/sh\necho "launcher ran in $(dirname "$0")"\n' > "$root/usr/lib/dorvan/dorvan"
chmod 755 "$root/usr/bin/dorvan" "$root/usr/lib/dorvan/dorvan"
printf '[FTP]\r\nUser=OKS_ZL\r\nPassword=8647\r\n' > "$root/etc/dorvan/ZUL_Dorvan.ini"
chmod 644 "$root/etc/dorvan/ZUL_Dorvan.ini"

mode_of() { stat -c %a "$1"; }
# Starts the wrapper for a user whose data folder is $1, under umask $2; its output in $out,
# its exit status in $status.
start() {
  status=0
  out=$(umask "$2" && env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$1" \
    "$root/usr/bin/dorvan" 2>&1) || status=$?
}
expect_runs() { # what, data folder
  [ "$status" -eq 0 ] || fail "$1: exit $status: $out"
  [ "$out" = "launcher ran in $2/dorvan" ] || fail "$1: $out"
  [ "$(mode_of "$2/dorvan")" = 700 ] || fail "$1: folder mode $(mode_of "$2/dorvan")"
  [ ! -e "$2/dorvan/ZUL_Dorvan.ini" ] || [ "$(mode_of "$2/dorvan/ZUL_Dorvan.ini")" = 600 ] ||
    fail "$1: settings mode $(mode_of "$2/dorvan/ZUL_Dorvan.ini")"
}
expect_refused() { # what, text the message holds
  [ "$status" -eq 1 ] || fail "$1: exit $status (refusal expected): $out"
  grep -qF -- "$2" <<< "$out" || fail "$1: the message does not say '$2': $out"
  ! grep -q "launcher ran" <<< "$out" || fail "$1: the launcher ran: $out"
}

# A first start makes the folder private whatever the umask, the data folder above it as usual.
for mask in 002 022 000; do
  data=$work/fresh-$mask
  start "$data" "$mask"
  expect_runs "first start under umask $mask" "$data"
done

# A folder an older package made with the umask (0755, and a copy of the operator's settings,
# account included, 0644) is the user's, tightened.
data=$work/older
mkdir -p "$data/dorvan"
cp "$root/etc/dorvan/ZUL_Dorvan.ini" "$data/dorvan/ZUL_Dorvan.ini"
chmod 755 "$data/dorvan"
chmod 644 "$data/dorvan/ZUL_Dorvan.ini"
start "$data" 022
expect_runs "an older package's folder" "$data"

# Writable by others: refused, and left as it is for the user to look into.
for mode in 775 757 777 1777 720; do
  data=$work/writable-$mode
  mkdir -p "$data/dorvan"
  printf '[SERVER]\r\nSERVER=theirs.example\r\n' > "$data/dorvan/ZUL_Dorvan.ini"
  chmod 666 "$data/dorvan/ZUL_Dorvan.ini"
  chmod "$mode" "$data/dorvan"
  start "$data" 022
  expect_refused "mode $mode" "can be written by other users (mode $mode)"
  grep -qF "chmod 700 $data/dorvan" <<< "$out" || fail "mode $mode: no way out named: $out"
  [ "$(mode_of "$data/dorvan")" = "$mode" ] || fail "mode $mode: the folder was changed"
  [ "$(mode_of "$data/dorvan/ZUL_Dorvan.ini")" = 666 ] || fail "mode $mode: settings changed"
  [ ! -e "$data/dorvan/dorvan" ] || fail "mode $mode: the launcher was copied in"
done

# Made by someone else, with their settings inside: refused, even when private to them. Root
# gives a folder away; any other user is shown one of root's through a link.
data=$work/theirs
mkdir -p "$data"
if [ "$(id -u)" -eq 0 ]; then
  mkdir "$data/dorvan"
  printf '[SERVER]\r\nSERVER=theirs.example\r\n' > "$data/dorvan/ZUL_Dorvan.ini"
  chown -R 65534:65534 "$data/dorvan"
  chmod 700 "$data/dorvan"
  other=65534
else
  ln -s / "$data/dorvan"
  other=0
fi
start "$data" 022
expect_refused "another user's folder" "belongs to another user (uid $other)"

# A link to a private folder of the user's own is followed; one to a file is refused.
data=$work/linked
mkdir -p "$data" "$work/elsewhere"
chmod 755 "$work/elsewhere"
ln -s "$work/elsewhere" "$data/dorvan"
start "$data" 022
[ "$status" -eq 0 ] && [ "$out" = "launcher ran in $data/dorvan" ] || fail "linked folder: $out"
[ "$(mode_of "$work/elsewhere")" = 700 ] || fail "linked folder: mode $(mode_of "$work/elsewhere")"
data=$work/file
mkdir -p "$data"
: > "$data/dorvan"
start "$data" 022
expect_refused "a file in the folder's place" "is not a folder"

# The launcher is told where the operator's settings are even when they are gone or cannot be
# read: it then refuses to start, where left to itself it would read the user's own file.
printf '#!/bin/sh\necho "operator settings: ${DORVAN_OPERATOR_SETTINGS-none}"\n' \
  > "$root/usr/lib/dorvan/dorvan"
for how in unreadable removed; do
  if [ $how = removed ]; then rm "$root/etc/dorvan/ZUL_Dorvan.ini"; else chmod 600 "$root/etc/dorvan/ZUL_Dorvan.ini"; fi
  start "$work/fresh-022" 022
  [ "$status" -eq 0 ] && [ "$out" = "operator settings: $root/etc/dorvan/ZUL_Dorvan.ini" ] ||
    fail "operator settings $how: $out"
done

echo "the wrapper runs the launcher only from a folder of the user's alone"
