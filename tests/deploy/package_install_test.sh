#!/usr/bin/env bash
# The two Debian packages as a user and an operator meet them: made from this build, checked by
# lintian and dpkg-deb, unpacked into a scratch root with dpkg -x and configured there by their
# own maintainer scripts (run as dpkg runs them for `dpkg --root`: DPKG_ROOT set, no chroot);
# then the installed server answers a version query with the installed unit's options, and the
# installed /usr/bin/dorvan, started as a user with an empty XDG_DATA_HOME, builds the user's
# folder once and opens the login window against that server.
# Usage: package_install_test.sh CPACK BUILD_DIR DEFAULT_SERVER_HOST VERSION BUILD_TYPE
set -euo pipefail
cpack=$1
build=$(realpath "$2")
default_host=$3
version=$4
build_type=${5:-}
# shellcheck source=scratch.sh
source "$(dirname "$0")/scratch.sh"
fail() {
  echo "FAILED: $*"
  exit 1
}

# --- the packages
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
server_deb=$(echo "$work"/out/dorvan-server_*.deb)
launcher_deb=$(echo "$work"/out/dorvan_*.deb)
[ -f "$server_deb" ] && [ -f "$launcher_deb" ] || fail "no packages: $(ls "$work/out")"

# Tags left on purpose (see README, "Packages"): a first upload closes no bug report.
if ! lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
  "$server_deb" "$launcher_deb" > "$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  fail "lintian"
fi

# What each package holds, with the owner and mode an installed system needs.
contents() { dpkg-deb --contents "$1" | awk '{ print $1, $2, $6 }'; }
expect_entry() { # package, "mode owner path"
  grep -qxF -e "$2" <<< "$(contents "$1")" || fail "$(basename "$1") lacks '$2'"
}
for entry in "-rwxr-xr-x root/root ./usr/bin/dorvan-memberd" \
  "-rwxr-xr-x root/root ./usr/bin/dorvan-admin" \
  "-rw-r--r-- root/root ./lib/systemd/system/dorvan-memberd.service" \
  "-rw-r--r-- root/root ./usr/lib/sysusers.d/dorvan.conf" \
  "-rw-r--r-- root/root ./usr/lib/tmpfiles.d/dorvan.conf" \
  "-rw-r--r-- root/root ./usr/share/man/man1/dorvan-memberd.1.gz" \
  "-rw-r--r-- root/root ./usr/share/man/man1/dorvan-admin.1.gz" \
  "-rw-r--r-- root/root ./usr/share/dorvan/dorvan-memberd.rules.yml" \
  "-rw-r--r-- root/root ./usr/share/doc/dorvan-server/copyright"; do
  expect_entry "$server_deb" "$entry"
done
for entry in "-rwxr-xr-x root/root ./usr/bin/dorvan" \
  "-rwxr-xr-x root/root ./usr/lib/dorvan/dorvan" \
  "-rw-r--r-- root/root ./etc/dorvan/ZUL_Dorvan.ini" \
  "-rw-r--r-- root/root ./usr/share/applications/io.dorvan.Dorvan.desktop" \
  "-rw-r--r-- root/root ./usr/share/metainfo/io.dorvan.Dorvan.metainfo.xml" \
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/dorvan.svg" \
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/dorvan.png" \
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/dorvan.png"; do
  expect_entry "$launcher_deb" "$entry"
done
dpkg-deb --ctrl-tarfile "$launcher_deb" | tar -xOf - ./conffiles | grep -qx /etc/dorvan/ZUL_Dorvan.ini ||
  fail "the operator's settings are not a conffile"
# Libraries from the binaries themselves, and those opened by name that no binary lists.
server_depends=$(dpkg-deb --field "$server_deb" Depends)
launcher_depends=$(dpkg-deb --field "$launcher_deb" Depends)
for dep in libqt6core6 libsodium23 libqt6sql6-sqlite systemd-sysusers systemd-standalone-tmpfiles; do
  grep -q "$dep" <<< "$server_depends" || fail "dorvan-server does not depend on $dep: $server_depends"
done
for dep in libqt6widgets6 libcurl4 libarchive13 libssl3 qt6-translations-l10n; do
  grep -q "$dep" <<< "$launcher_depends" || fail "dorvan does not depend on $dep: $launcher_depends"
done

# --- unpacked, and configured by the packages' own maintainer scripts
root=$work/root
mkdir -p "$root/etc" "$root/var/lib"
: > "$root/etc/passwd"
: > "$root/etc/group"
for deb in "$server_deb" "$launcher_deb"; do
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -e "$deb" "$work/control-$(basename "$deb" .deb)"
done
server_scripts=$(echo "$work"/control-dorvan-server_*)
# Not root: fakeroot, which keeps the owners it made up from one script to the next.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  : > "$work/fakeroot.state"
  as_root=(fakeroot -i "$work/fakeroot.state" -s "$work/fakeroot.state")
fi

# --- what ships is hardened: stack protector, fortified libc calls, read-only relocations,
# immediate binding, position independence. A debug build is not optimised, which fortified
# calls need, so it has none. Debian 12's own programs have no control-flow protection (its C
# start files lack it), so no program linked here can.
hardening=(--nocfprotection)
case $build_type in
Debug | "") hardening+=(--nofortify) ;;
esac
hardening-check "${hardening[@]}" "$root/usr/bin/dorvan-memberd" "$root/usr/bin/dorvan-admin" \
  "$root/usr/lib/dorvan/dorvan" > "$work/hardening.log" 2>&1 ||
  { cat "$work/hardening.log"; fail "hardening-check"; }

# --- what an administrator asks of the programs: their version, and a man page that lists the
# admin commands one by one, as their --help does.
for program in dorvan-memberd dorvan-admin; do
  [ "$("$root/usr/bin/$program" --version)" = "$program $version" ] ||
    fail "$program --version: $("$root/usr/bin/$program" --version 2>&1)"
done
commands=$("$root/usr/bin/dorvan-admin" --help | sed -nE 's/^  ((user|recommender|release|key) [a-z]+).*/\1/p')
grep -qx "user add" <<< "$commands" && grep -qx "key verify" <<< "$commands" ||
  fail "dorvan-admin --help lists: $commands"
man_entries=$(zcat "$root/usr/share/man/man1/dorvan-admin.1.gz" | sed -n '/^\.TP/{n;p}' | sed 's/\\-/-/g')
while read -r command; do
  grep -q "^$command\b" <<< "$man_entries" ||
    fail "man dorvan-admin has no entry of its own for '$command'; entries: $man_entries"
done <<< "$commands"
maintainer_script() { # script, arguments...
  DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=dorvan-server "${as_root[@]}" "$server_scripts/$@" ||
    fail "$* under DPKG_ROOT"
}
wants=$root/etc/systemd/system/multi-user.target.wants/dorvan-memberd.service
maintainer_script postinst configure
grep -q '^dorvan:x:[0-9]*:[0-9]*:[^:]*:/var/lib/dorvan:/usr/sbin/nologin$' "$root/etc/passwd" ||
  fail "no service user: $(cat "$root/etc/passwd")"
# The store's folder is there with no systemd running, the service user's alone; a configure
# puts back an owner or mode that went astray.
ids=$(awk -F: '$1 == "dorvan" { print $3 ":" $4 }' "$root/etc/passwd")
state_folder() { "${as_root[@]}" stat -c '%a %u:%g' "$root/var/lib/dorvan" 2>&1; }
[ "$(state_folder)" = "700 $ids" ] || fail "/var/lib/dorvan after install: $(state_folder), not 700 $ids"
"${as_root[@]}" chmod 755 "$root/var/lib/dorvan"
maintainer_script postinst configure "0.0.1-1"
[ "$(state_folder)" = "700 $ids" ] || fail "/var/lib/dorvan after configure: $(state_folder)"
[ "$(readlink "$wants")" = /lib/systemd/system/dorvan-memberd.service ] || fail "unit not enabled"
# An upgrade keeps an administrator's choice to disable the service.
rm "$wants"
maintainer_script postinst configure "0.0.1-1"
[ ! -e "$wants" ] || fail "an upgrade enabled a service the administrator disabled"
maintainer_script prerm remove
maintainer_script postrm remove
maintainer_script postrm purge
[ -z "$(find "$root/etc/systemd" -name 'dorvan-memberd*' 2>/dev/null)" ] ||
  fail "links left after purge: $(find "$root/etc/systemd" -name 'dorvan-memberd*')"
maintainer_script postinst configure

# --- the installed server, as its installed unit starts it
unit=$root/lib/systemd/system/dorvan-memberd.service
# verify wants the program where the unit names it, which here is under the scratch root.
mkdir "$work/verify"
sed "s#=/usr/bin/#=$root/usr/bin/#" "$unit" > "$work/verify/dorvan-memberd.service"
out=$(systemd-analyze verify "$work/verify/dorvan-memberd.service" 2>&1) || { echo "$out"; fail "unit"; }
[ -z "$out" ] || { echo "$out"; fail "systemd-analyze verify complained"; }
args=$(sed -n 's/^ExecStart=//p' "$unit")
state=$(sed -n 's/^WorkingDirectory=//p' "$unit")
[ "${args%% *}" = /usr/bin/dorvan-memberd ] || fail "ExecStart names ${args%% *}"
# The launcher's port is fixed, so the server keeps 31058 on a loopback address of its own; the
# metrics take any free port, the store a scratch state directory.
host=127.$((RANDOM % 254 + 1)).$((RANDOM % 254 + 1)).$((RANDOM % 253 + 2))
args=${args#/usr/bin/dorvan-memberd }
args=${args//$state/$root$state}
args=${args//0.0.0.0:31058/$host:31058}
args=$(sed -E 's/127\.0\.0\.1:[0-9]+/127.0.0.1:0/' <<< "$args")
mkdir -p "$root$state"
# shellcheck disable=SC2086
(cd "$root$state" && exec "$root/usr/bin/dorvan-memberd" $args 2> "$work/server.log") &
pid=$!
wait_for() { # what, command...
  local what=$1
  shift
  for _ in $(seq 300); do
    if "$@"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/server.log"
  fail "$what"
}
wait_for "the installed server did not come up ($args)" grep -q "listening on $host:31058" "$work/server.log"
"$root/usr/bin/dorvan-admin" --db "$root$state/members.sqlite" release set 1.0.7 merovan-1.0.7.zip > /dev/null
version_query() {
  /usr/bin/python3 - "$host" <<'EOF'
import socket, sys, zlib
# A launcher's version query: code, compressed empty body, terminator; the reply likewise.
# From an address of its own, so the server's log of the launchers' connections (a few per
# address and time) is not spent on these.
with socket.create_connection((sys.argv[1], 31058), timeout=10, source_address=("127.0.0.3", 0)) as s:
    s.sendall(b"120001" + zlib.compress(b"") + b"<End>")
    reply = b""
    while not reply.endswith(b"<End>"):
        chunk = s.recv(4096)
        if not chunk:
            break
        reply += chunk
assert reply[:6] == b"120001", reply
print(zlib.decompress(reply[6:-5]).decode("cp949"))
EOF
}
# The server reads the release again every second.
wait_for "no version from the installed server" eval 'version_query | grep -q "^버젼=1.0.7"'

# --- the installed launcher, started twice as a user
[ "$(sed -n 's/^SERVER=//p' "$root/etc/dorvan/ZUL_Dorvan.ini" | tr -d '\r')" = "$default_host" ] ||
  fail "the operator's settings do not name the build's server: $(cat "$root/etc/dorvan/ZUL_Dorvan.ini")"
desktop-file-validate "$root/usr/share/applications/io.dorvan.Dorvan.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.dorvan.Dorvan.metainfo.xml" > "$work/as.log" 2>&1 ||
  { cat "$work/as.log"; fail "AppStream metadata"; }
# The operator points the packaged settings at their server.
sed -i "s/^SERVER=.*/SERVER=$host\r/" "$root/etc/dorvan/ZUL_Dorvan.ini"
mkdir -p "$work/home" "$work/data"
folder=$work/data/dorvan
start_launcher() { # label
  connected=$(grep -c "connected " "$work/server.log" || true)
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen \
    DORVAN_REPORT_FIRST_PAINT=1 timeout 60 "$root/usr/bin/dorvan" > "$work/$1.out" 2> "$work/$1.err" ||
    { cat "$work/$1.err"; fail "$1: the launcher failed"; }
  grep -q '^first-paint ' "$work/$1.out" || { cat "$work/$1.err"; fail "$1: no login window"; }
  # The window opens after the connect at start has been made, so it is in the log by now.
  [ "$(grep -c "connected " "$work/server.log")" -gt "$connected" ] ||
    fail "$1: the launcher did not connect to the server"
}
start_launcher first
cmp -s "$root/usr/lib/dorvan/dorvan" "$folder/dorvan" || fail "the launcher was not copied"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the user's folder is not theirs alone: $(ls -la "$folder")"
# The user's file holds only what is the user's: the viewer's version the launcher recorded.
! grep -q '^SERVER=' "$folder/ZUL_Dorvan.ini" 2> /dev/null ||
  fail "the operator's settings were copied to the user: $(cat "$folder/ZUL_Dorvan.ini")"
copy=$(stat -c %i:%Y "$folder/dorvan")
# A user's file seeded by an older package names a server that is gone: the operator's file
# still decides where the launcher goes.
printf '[SERVER]\r\nSERVER=gone.invalid\r\n[General]\r\nVer=1.0.7\r\n' > "$folder/ZUL_Dorvan.ini"
users_settings=$(cat "$folder/ZUL_Dorvan.ini")
start_launcher second
[ "$(stat -c %i:%Y "$folder/dorvan")" = "$copy" ] || fail "the second start copied the launcher again"
[ "$(stat -c %a "$folder/ZUL_Dorvan.ini")" = 600 ] ||
  fail "the user's settings are not theirs alone: $(ls -la "$folder")"
[ "$(cat "$folder/ZUL_Dorvan.ini")" = "$users_settings" ] || fail "the user's settings were replaced"
# A copy left by an older package is replaced by the installed launcher.
printf '#!/bin/sh\nexit 3\n' > "$folder/dorvan"
start_launcher upgraded
cmp -s "$root/usr/lib/dorvan/dorvan" "$folder/dorvan" || fail "an older copy was kept"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { cat "$work/server.log"; fail "server exit status $status"; }
echo "packages checked, installed into a scratch root and run from there"
