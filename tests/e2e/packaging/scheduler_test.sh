#!/usr/bin/env bash
# End-to-end test of the package as a system service: boots a real systemd in a container
# and follows the administrator's walkthrough there (scheduler_driver.sh): install with apt,
# probes under the installed units, a hung server, the Prometheus export, an upgrade, remove
# and purge, against the MariaDB on 127.0.0.1:$ROWPROBE_TEST_PORT.
#   tests/e2e/packaging/scheduler_test.sh DEB UPGRADE_DEB [EXPORTER_DEB]
# UPGRADE_DEB is the same package with a higher version; EXPORTER_DEB is Debian's
# prometheus-node-exporter, installed in the container and scraped there on a loopback
# port (without it, its textfile directory is made as that package makes it).
# The container's /usr is an overlay on the host's, so installing there leaves the host
# untouched; its /etc and dpkg database are copies. ROWPROBE_TLS_CERTS (scripts/test.sh sets
# it) gives the CA for a probe that verifies the server's certificate.
# Needs root and the Debian packages systemd, systemd-container (systemd-nspawn), acl
# (getfacl), util-linux (runuser), curl; mariadb-client to see whether the server offers TLS.
# Prints one line on success (and the walkthrough's log with SCHEDULER_TEST_VERBOSE=1); on
# failure the log. Exit 0 only on PASS.
set -euo pipefail

usage="usage: scheduler_test.sh DEB UPGRADE_DEB [EXPORTER_DEB]"
deb=${1:?$usage}
upgrade_deb=${2:?$usage}
exporter_deb=${3:-}
port=${ROWPROBE_TEST_PORT:?set ROWPROBE_TEST_PORT to a test MariaDB on 127.0.0.1 (scripts/test-server.sh)}
here=$(cd "$(dirname "$0")" && pwd)
started=$(date +%s)

die() {
  echo "scheduler test: $*" >&2
  exit 1
}
[ "$(id -u)" = 0 ] || die "needs root (it boots a container)"
for f in "$deb" "$upgrade_deb" ${exporter_deb:+"$exporter_deb"}; do
  [ -f "$f" ] || die "$f is missing"
done
for t in systemd-nspawn systemd-analyze dpkg-deb getfacl runuser timeout curl python3; do
  command -v "$t" >/dev/null || die "$t is missing"
done
if dpkg-query -W -f='${Status}' rowprobe 2>/dev/null | grep -q 'ok installed'; then
  die "a rowprobe package is installed on this machine; the container's /usr would carry it"
fi

work=$(mktemp -d /tmp/rowprobe-sched.XXXXXX)
root=$work/root
out=$work/out

# Anything still mounted below the work directory would be deleted through the mount point,
# so the tree is removed only when nothing is.
cleanup() {
  local status=$? m
  for m in $(awk -v r="$work" 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount -l "$m" 2>/dev/null || true
  done
  if awk -v r="$work" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "scheduler test: mounts left below $work; not removing it" >&2
    status=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

dpkg-deb -c "$deb" | grep ' \./usr/lib/systemd/system/rowprobe@\.service$' >/dev/null ||
  die "the package has no /usr/lib/systemd/system/rowprobe@.service"

tls=0
if command -v mariadb >/dev/null &&
  [ "$(timeout 10 mariadb -h127.0.0.1 -P"$port" -urp -prp-secret -N -e 'SELECT @@have_ssl' 2>/dev/null)" = YES ]; then
  tls=1
fi
mkdir -p "$out"
cp "$deb" "$upgrade_deb" "$out/"
ca=""
if [ "$tls" = 1 ] && [ -f "${ROWPROBE_TLS_CERTS:-/nonexistent}/ca.pem" ]; then
  cp "$ROWPROBE_TLS_CERTS/ca.pem" "$out/ca.pem"
  ca=/out/ca.pem
fi
exporter=""
if [ -n "$exporter_deb" ]; then
  cp "$exporter_deb" "$out/"
  exporter=/out/$(basename "$exporter_deb")
fi
{
  echo "RP_DEB=/out/$(basename "$deb")"
  echo "RP_UPGRADE_DEB=/out/$(basename "$upgrade_deb")"
  echo "RP_UPGRADE_VERSION=$(dpkg-deb -f "$upgrade_deb" Version)"
  echo "RP_EXPORTER_DEB=$exporter"
  echo "RP_PORT=$port"
  echo "RP_TLS=$tls"
  echo "RP_CA=$ca"
} >"$out/env"
cp "$here/scheduler_driver.sh" "$out/driver.sh"

# The container: the host's /usr under a writable overlay, a copy of /etc and of the dpkg
# database, without the host's enabled services (they would start on the shared network).
mkdir -p "$root"/{usr,dev,proc,sys,run,tmp,var/lib,var/log,var/cache/apt/archives/partial,root,etc} \
  "$root/var/lib/apt/lists/partial" "$work/usr-upper"
for l in bin lib lib64 sbin; do ln -s "usr/$l" "$root/$l"; done
# systemd-nspawn looks for it before it mounts the overlay.
mkdir -p "$root/usr/lib"
cp /usr/lib/os-release "$root/usr/lib/"
cp -a /etc/. "$root/etc/"
cp -a /var/lib/dpkg "$root/var/lib/"
rm -rf "$root"/etc/systemd/system/*.wants
cat >"$root/etc/systemd/system/walkthrough-test.service" <<'EOF'
[Unit]
Description=The administrator's walkthrough of the package

[Service]
Type=oneshot
ExecStart=/bin/bash /out/driver.sh
ExecStopPost=/bin/systemctl --no-block poweroff
TimeoutStartSec=400
EOF

set +e
timeout -k 10 480 systemd-nspawn -q -D "$root" --register=no --keep-unit \
  --overlay="/usr:$work/usr-upper:/usr" --bind="$out:/out" \
  --boot systemd.unit=multi-user.target systemd.wants=walkthrough-test.service \
  </dev/null >"$work/console.log" 2>&1
rc=$?
set -e

if [ "$(tail -n 1 "$out/log" 2>/dev/null)" = PASS ]; then
  checks=$(grep -c '^ok: ' "$out/log")
  [ "${SCHEDULER_TEST_VERBOSE:-0}" = 0 ] || cat "$out/log"
  node=simulated
  [ -n "$exporter" ] && node="$(basename "$exporter_deb"), scraped"
  echo "scheduler test: PASS ($checks steps of the walkthrough, TLS probe: $tls, node_exporter: $node," \
    "$(($(date +%s) - started)) s)"
  exit 0
fi
echo "scheduler test: FAIL (container exit $rc)" >&2
if [ -s "$out/log" ]; then
  cat "$out/log" >&2
else
  echo "no walkthrough log; the container's console:" >&2
  tail -n 40 "$work/console.log" >&2
fi
exit 1
