# Sourced by the scripts: `quiet CMD...` runs a command with its output held back, and shows
# all of it when the command fails, so a broken build is never silent.
quiet() {
  local log status=0
  log=$(mktemp /tmp/rowprobe-quiet.XXXXXX)
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "failed ($status): $*" >&2
    cat "$log" >&2
  fi
  rm -f "$log"
  return "$status"
}
