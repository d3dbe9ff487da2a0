#!/usr/bin/env bash
# The shipped service unit: systemd accepts it without a complaint, and the server starts with
# exactly the options its ExecStart gives (paths and ports moved to a scratch directory) and
# stops cleanly on the unit's stop signal.
# Usage: service_unit_test.sh UNIT_FILE MEMBERD_BINARY
set -euo pipefail
unit=$1
memberd=$(realpath "$2")
# shellcheck source=scratch.sh
source "$(dirname "$0")/scratch.sh"

installed=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
state=$(sed -n 's/^WorkingDirectory=//p' "$unit")

if command -v systemd-analyze >/dev/null; then
  # verify wants the program to exist; everything else is checked as shipped.
  sed "s#$installed#$memberd#" "$unit" > "$work/dorvan-memberd.service"
  out=$(systemd-analyze verify "$work/dorvan-memberd.service" 2>&1) || { echo "$out"; exit 1; }
  if [ -n "$out" ]; then
    echo "systemd-analyze verify complained:"; echo "$out"; exit 1
  fi
else
  echo "systemd-analyze not installed: unit syntax not checked"
fi

# The same command line, with its state directory and ports moved.
args=$(sed -n 's/^ExecStart=[^ ]* //p' "$unit")
args=${args//$state/$work}
args=$(echo "$args" | sed -E 's/:[0-9]+( |$)/:0\1/g; s/0\.0\.0\.0:0/127.0.0.1:0/')
# shellcheck disable=SC2086
"$memberd" $args 2> "$work/log" &
pid=$!
for _ in $(seq 300); do
  grep -q "metrics at" "$work/log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "listening on 127.0.0.1:0" "$work/log" || ! grep -q "metrics at" "$work/log"; then
  echo "the server did not come up with the unit's options ($args):"; cat "$work/log"; exit 1
fi
[ -f "$work/members.sqlite" ] || { echo "no store in the state directory"; exit 1; }
signal=$(sed -n 's/^KillSignal=SIG//p' "$unit")
kill -"$signal" "$pid"
status=0
wait "$pid" || status=$?
pid=
if [ "$status" -ne 0 ]; then
  echo "exit status $status on SIG$signal:"; cat "$work/log"; exit 1
fi
echo "unit verified; server started with its options and stopped cleanly"
