#!/usr/bin/env bash
# Prints a directory holding Prometheus' `promtool`, for the tests that check the history's
# metrics file with it. Installing Debian's prometheus package would also start a server on
# machines with systemd, so only its .deb is fetched and the one tool taken out of it.
# Prints nothing (and still exits 0) when the package cannot be fetched.
set -euo pipefail

if command -v promtool >/dev/null 2>&1; then
  dirname "$(command -v promtool)"
  exit 0
fi
cache=/var/cache/rowprobe-tools
if [ -x "$cache/bin/promtool" ]; then
  echo "$cache/bin"
  exit 0
fi
work=$(mktemp -d /tmp/rowprobe-promtool.XXXXXX)
trap 'rm -rf "$work"' EXIT
if (cd "$work" && apt-get download prometheus >"$work/log" 2>&1); then
  dpkg-deb -x "$work"/prometheus_*.deb "$work/x"
  mkdir -p "$cache/bin"
  cp "$work/x/usr/bin/promtool" "$cache/bin/promtool"
  echo "$cache/bin"
else
  echo "promtool: prometheus package not fetched; the metrics checks will skip" >&2
  cat "$work/log" >&2
fi
