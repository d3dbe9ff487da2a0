# Sourced by the deploy tests: a scratch folder ($work) and one program started in the
# background ($pid), both gone when the test ends, however it ends.
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
