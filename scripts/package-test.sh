#!/usr/bin/env bash
# The Debian package as an administrator gets it: builds it, runs lintian (no errors
# allowed), makes the same package with a higher version, and follows rowprobe(1)'s
# walkthrough with both under a real systemd in a container (tests/e2e/packaging/
# scheduler_test.sh): install, probes, the Prometheus export scraped by Debian's
# node_exporter, an upgrade, remove and purge. This machine's own /usr, /etc and dpkg
# database are not touched. Needs root and a MariaDB on 127.0.0.1:$ROWPROBE_TEST_PORT
# (scripts/test.sh starts one).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
: "${ROWPROBE_TEST_PORT:?needs the port of the test server (source its env file)}"
fail() { echo "package test: $*" >&2; exit 1; }
version=$(sed -n 's/^project(rowprobe VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)

if dpkg-query -W -f='${Status}' rowprobe 2>/dev/null | grep -q 'ok installed'; then
  fail "a rowprobe package is installed on this machine already; remove it first (dpkg -r rowprobe)"
fi
scripts/deps.sh package-test

deb=$(scripts/package.sh | tail -n 1)
[ "$(basename "$deb")" = "rowprobe_$version-1_$arch.deb" ] || fail "unexpected package name $deb"

work=$(mktemp -d /tmp/rowprobe-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

# lintian, as an ordinary user as it asks: errors fail the test, everything else is shown.
chmod 0755 "$work"
cp "$deb" "$work/"
chmod 0644 "$work/$(basename "$deb")"
lint=(lintian --display-info --tag-display-limit 0 "$work/$(basename "$deb")")
[ "$(id -u)" = 0 ] && lint=(runuser -u nobody -- "${lint[@]}")
tags=$("${lint[@]}" 2>&1 || true)
[ -n "$tags" ] && echo "$tags"
if echo "$tags" | grep -q '^E: '; then fail "lintian reports errors"; fi

# The next upload: the same files but for a marked rowprobe@.service, version -2.
next=$work/next
dpkg-deb -R "$deb" "$next"
sed -i "s/^Version: .*/Version: $version-2/" "$next/DEBIAN/control"
echo "# Rebuilt as $version-2." >>"$next/usr/lib/systemd/system/rowprobe@.service"
(cd "$next" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
upgrade=$work/rowprobe_$version-2_$arch.deb
dpkg-deb --root-owner-group -b "$next" "$upgrade" >/dev/null

# Debian's node_exporter for the container, fetched once into a cache of this test; without
# the network the test makes its directory instead.
cache=/var/cache/rowprobe-package-test
exporter=$(ls "$cache"/prometheus-node-exporter_*.deb 2>/dev/null | tail -n 1 || true)
if [ -z "$exporter" ]; then
  mkdir -p "$cache"
  (cd "$cache" && apt-get -q -o APT::Sandbox::User=root download prometheus-node-exporter >/dev/null 2>&1) || true
  exporter=$(ls "$cache"/prometheus-node-exporter_*.deb 2>/dev/null | tail -n 1 || true)
fi

# Against the TLS server when there is one, so that a probe also logs in over TLS inside the
# sandbox.
ROWPROBE_TEST_PORT=${ROWPROBE_TLS_PORT:-$ROWPROBE_TEST_PORT} \
  tests/e2e/packaging/scheduler_test.sh "$deb" "$upgrade" ${exporter:+"$exporter"}
echo "package test: $(basename "$deb") built, lintian without errors, installed, upgraded, removed and purged"
