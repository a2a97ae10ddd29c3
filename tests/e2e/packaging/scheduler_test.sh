#!/usr/bin/env bash
# End-to-end test of the scheduler examples: checks the unit files with systemd-analyze
# verify, then boots a real systemd in a container and follows the administrator's
# walkthrough there (scheduler_driver.sh) against the MariaDB on 127.0.0.1:$ROWPROBE_TEST_PORT.
#   tests/e2e/packaging/scheduler_test.sh [PREFIX]
# PREFIX (default /usr) holds the programs in PREFIX/bin and the examples in
# PREFIX/share/doc/rowprobe/examples. Another PREFIX is seen at the same path in the
# container, and the copies of the examples there name PREFIX/bin instead of /usr/bin; it
# must not lie where the units hide the file system (/tmp, /var/tmp, /home, /root).
# Needs root and the Debian packages systemd, systemd-container (systemd-nspawn), acl
# (setfacl), util-linux (runuser); mariadb-client to see whether the server offers TLS (the
# second probe then logs in over TLS).
# Prints one line on success (and the walkthrough's log with SCHEDULER_TEST_VERBOSE=1); on
# failure the log. Exit 0 only on PASS.
set -euo pipefail

prefix=${1:-/usr}
prefix=${prefix%/}
port=${ROWPROBE_TEST_PORT:?set ROWPROBE_TEST_PORT to a test MariaDB on 127.0.0.1 (scripts/test-server.sh)}
here=$(cd "$(dirname "$0")" && pwd)
examples=$prefix/share/doc/rowprobe/examples
files=(rowprobe@.service rowprobe@.timer rowprobe-history-prometheus.service
  rowprobe-history-prometheus.timer sysusers-rowprobe.conf rowprobe.cron)
started=$(date +%s)

die() {
  echo "scheduler test: $*" >&2
  exit 1
}
[ "$(id -u)" = 0 ] || die "needs root (it boots a container)"
case $prefix in
  /*) ;;
  *) die "PREFIX must be an absolute path: $prefix" ;;
esac
case $prefix/ in
  /tmp/* | /var/tmp/* | /home/* | /root/* | /run/user/*)
    die "PREFIX $prefix lies where the units hide the file system; install elsewhere" ;;
esac
for p in rowprobe rowprobe-history; do
  [ -x "$prefix/bin/$p" ] || die "$prefix/bin/$p is missing"
done
for f in "${files[@]}"; do
  [ -f "$examples/$f" ] || die "$examples/$f is missing"
done
for t in systemd-nspawn systemd-analyze setfacl runuser timeout; do
  command -v "$t" >/dev/null || die "$t is missing"
done

work=$(mktemp -d /tmp/rowprobe-sched.XXXXXX)
root=$work/root
out=$work/out

# Anything still mounted below the root would be deleted through the mount point, so the
# tree is removed only when nothing is.
cleanup() {
  local status=$? m
  for m in $(awk -v r="$root" 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount -l "$m" 2>/dev/null || true
  done
  if awk -v r="$root" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "scheduler test: mounts left below $root; not removing $work" >&2
    status=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The examples as the walkthrough copies them: the installed files themselves under /usr,
# otherwise copies that name PREFIX/bin.
mkdir -p "$out/examples"
for f in "${files[@]}"; do
  if [ "$prefix" = /usr ]; then
    cp "$examples/$f" "$out/examples/"
  else
    sed "s#/usr/bin/#$prefix/bin/#g" "$examples/$f" >"$out/examples/$f"
  fi
done
inside_examples=/out/examples
[ "$prefix" = /usr ] && inside_examples=$examples

# verify loads a template through an instance; the man pages are looked up only where man
# finds them.
man=yes
[ "$prefix" = /usr ] || man=no
mkdir -p "$work/verify"
cp "$out/examples/"*.service "$out/examples/"*.timer "$work/verify/"
if ! verify=$(cd "$work/verify" && SYSTEMD_LOG_COLOR=0 timeout 60 systemd-analyze verify --man="$man" \
  ./rowprobe@orders.service ./rowprobe@orders.timer \
  ./rowprobe-history-prometheus.service ./rowprobe-history-prometheus.timer 2>&1) || [ -n "$verify" ]; then
  echo "$verify" >&2
  die "systemd-analyze verify failed"
fi

tls=0
if command -v mariadb >/dev/null &&
  [ "$(timeout 10 mariadb -h127.0.0.1 -P"$port" -urp -prp-secret -N -e 'SELECT @@have_ssl' 2>/dev/null)" = YES ]; then
  tls=1
fi
{
  echo "RP_EXAMPLES=$inside_examples"
  echo "RP_PORT=$port"
  echo "RP_TLS=$tls"
} >"$out/env"
cp "$here/scheduler_driver.sh" "$out/driver.sh"

# The container: the host's /usr read-only, a copy of /etc without any trace of rowprobe
# and without the host's enabled services (they would start on the shared network).
mkdir -p "$root/usr/lib" "$root"/{dev,proc,sys,run,tmp,var/lib,var/log,root,etc}
cp /usr/lib/os-release "$root/usr/lib/"
for l in bin lib lib64 sbin; do ln -s "usr/$l" "$root/$l"; done
cp -a /etc/. "$root/etc/"
rm -rf "$root"/etc/systemd/system/*.wants "$root"/etc/systemd/system/rowprobe* \
  "$root/etc/sysusers.d/rowprobe.conf" "$root/etc/cron.d/rowprobe"
for f in passwd group shadow gshadow; do
  [ -f "$root/etc/$f" ] && sed -i '/^rowprobe:/d' "$root/etc/$f"
done
cat >"$root/etc/systemd/system/rowprobe-walkthrough.service" <<'EOF'
[Unit]
Description=The administrator's walkthrough of the scheduler examples

[Service]
Type=oneshot
ExecStart=/bin/bash /out/driver.sh
ExecStopPost=/bin/systemctl --no-block poweroff
TimeoutStartSec=100
EOF

binds=(--bind-ro=/usr --bind="$out:/out")
case $prefix/ in
  /usr/*) ;;
  *) binds+=(--bind-ro="$prefix") ;;
esac
set +e
timeout -k 10 150 systemd-nspawn -q -D "$root" --register=no --keep-unit "${binds[@]}" \
  --boot systemd.unit=multi-user.target systemd.wants=rowprobe-walkthrough.service \
  </dev/null >"$work/console.log" 2>&1
rc=$?
set -e

if [ "$(tail -n 1 "$out/log" 2>/dev/null)" = PASS ]; then
  checks=$(grep -c '^ok: ' "$out/log")
  [ "${SCHEDULER_TEST_VERBOSE:-0}" = 0 ] || cat "$out/log"
  echo "scheduler test: PASS ($checks steps of the walkthrough, TLS probe: $tls, $(($(date +%s) - started)) s)"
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
