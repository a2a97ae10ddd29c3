#!/bin/bash
# Runs inside the container that scheduler_test.sh boots, as a oneshot service: follows the
# administrator's walkthrough of rowprobe(1) from `apt install` to `apt purge` and checks
# what each step leaves. Reads /out/env (RP_DEB, RP_UPGRADE_DEB, RP_UPGRADE_VERSION,
# RP_EXPORTER_DEB, RP_PORT, RP_TLS, RP_CA); writes /out/log and a last line PASS or FAIL.
set -u
. /out/env
log=/out/log
failed=0
: >"$log"
export DEBIAN_FRONTEND=noninteractive

note() { echo "$*" >>"$log"; }
fail() {
  note "FAIL: $*"
  failed=1
}
# check DESCRIPTION COMMAND...: runs the command, its output into the log.
check() {
  local what=$1
  shift
  if "$@" >>"$log" 2>&1; then note "ok: $what"; else fail "$what"; fi
}
finish() {
  [ -z "${silent_pid:-}" ] || kill "$silent_pid" 2>/dev/null
  if [ "$failed" = 0 ]; then echo PASS >>"$log"; else echo FAIL >>"$log"; fi
  exit 0
}
stop_if_failed() { [ "$failed" = 0 ] || finish; }
# The unit's messages of this boot (the report, the notice, failure lines, systemd's own).
unit_log() { journalctl -q -o cat --no-pager -u "$1"; }
# start DESCRIPTION UNIT: a failed start brings the unit's own messages into the log.
start() {
  if systemctl start "$2" >>"$log" 2>&1; then
    note "ok: $1"
  else
    fail "$1"
    unit_log "$2" | tail -n 20 >>"$log"
  fi
}
# wait_for SECONDS COMMAND...: polls the command twice a second, at most that long.
wait_for() {
  local tries=$(($1 * 2))
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.5
    tries=$((tries - 1))
  done
  return 1
}
records() { cat "$1"/rowprobe_*_*.csv 2>/dev/null | grep -cE '^[0-9]+,[1-9A-HJ-NP-Za-km-z]{11},' || true; }
# The administrator's edit of a probe's config.yaml, with the bounds the manual sets: the
# file keeps its owner and mode.
write_config() {
  local dir=$1 server=$2 port=$3 user=$4 password=$5 database=$6 query=$7
  cat >"$dir/config.yaml" <<EOF
db_type: mysql
server: $server
port: $port
user: $user
password: $password
database: "$database"
query: $query
isolation_level: READ UNCOMMITTED
EOF
}
owner_mode() { stat -c '%U:%G %a' "$1"; }
# No run may start on the default file: its server is a placeholder nothing may reach.
require_edited() {
  if ! grep -q "^port: [0-9]" "$1/config.yaml" || grep -q 192.168.0.10 "$1/config.yaml"; then
    fail "$1/config.yaml was not edited"
    finish
  fi
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# The files a package may leave or take under /etc and /var/lib (copies of the host's, so
# no one else changes them meanwhile), but the package managers' own state and systemd's,
# except for the timers' stamps. /usr is the host's, which others may install into: there the
# package's own list is checked.
snapshot() {
  find /etc /var/lib -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt \
    -o \( -path '/var/lib/systemd/*' ! -path '/var/lib/systemd/timers*' \) \) -prune -o -print |
    grep -vx /var/lib/systemd/timers | LC_ALL=C sort
}
# The package's files under /usr that are still there, and any other of its names there.
usr_left() {
  while read -r f; do [ -d "$f" ] || [ ! -e "$f" ] || echo "$f"; done <<<"$package_files"
  find /usr/lib/systemd/system /usr/lib/sysusers.d /usr/share/doc /usr/bin -maxdepth 1 -name '*rowprobe*'
}
rowprobe_units() { systemctl list-units --all --no-legend --plain 'rowprobe*' | awk '{ print $1 }'; }

textfiles=/var/lib/prometheus/node-exporter
prom=$textfiles/rowprobe.prom

note "== 0. node_exporter, before rowprobe"
if [ -n "$RP_EXPORTER_DEB" ]; then
  # Debian's package, kept from starting on every address by a policy-rc.d, then started on
  # a loopback port of its own.
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 0755 /usr/sbin/policy-rc.d
  check "apt install prometheus-node-exporter" apt-get install -y --no-install-recommends "$RP_EXPORTER_DEB"
  node_port=$(free_port)
  mkdir -p /etc/systemd/system/prometheus-node-exporter.service.d
  printf '[Service]\nExecStart=\nExecStart=/usr/bin/prometheus-node-exporter --web.listen-address=127.0.0.1:%s\n' \
    "$node_port" >/etc/systemd/system/prometheus-node-exporter.service.d/loopback.conf
  systemctl daemon-reload
  start "prometheus-node-exporter on 127.0.0.1:$node_port" prometheus-node-exporter.service
else
  install -d -o root -g root -m 0755 "$textfiles"
  note "node_exporter simulated: $textfiles made as its package makes it"
fi
[ "$(owner_mode "$textfiles")" = "root:root 755" ] || fail "$textfiles: $(owner_mode "$textfiles")"
# Another collector's file, as Debian's collectors write theirs (as root).
echo 'apt_upgrades_pending 0' >"$textfiles/apt.prom"
stop_if_failed
# The package's own scripts run as on a machine without a policy-rc.d.
rm -f /usr/sbin/policy-rc.d
before=$(snapshot)

note "== 1. apt install"
check "apt install ./$(basename "$RP_DEB")" apt install -q -y "$RP_DEB"
for f in /usr/bin/rowprobe /usr/bin/rowprobe-history /usr/lib/sysusers.d/rowprobe.conf \
  /usr/lib/systemd/system/rowprobe@.service /usr/lib/systemd/system/rowprobe@.timer \
  /usr/lib/systemd/system/rowprobe-history-prometheus.service \
  /usr/lib/systemd/system/rowprobe-history-prometheus.timer \
  /usr/lib/systemd/system/rowprobe-prune.service /usr/lib/systemd/system/rowprobe-prune.timer; do
  [ -f "$f" ] || fail "$f is not installed"
done
package_files=$(dpkg -L rowprobe)
echo "$package_files" | grep -qx /usr/lib/systemd/system/rowprobe@.service || fail "dpkg -L lacks the units"
entry=$(getent passwd rowprobe || true)
IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
[ -n "$entry" ] && [ "$home" = /var/lib/rowprobe ] && [ "$shell" = /usr/sbin/nologin ] &&
  [ "$uid" -lt 1000 ] && getent group rowprobe >/dev/null ||
  fail "system user rowprobe, home /var/lib/rowprobe, no login: got '$entry'"
enabled=$(systemctl list-unit-files --no-legend 'rowprobe*' | grep -v 'disabled\|static' || true)
[ -z "$enabled" ] || fail "enabled after install: $enabled"
[ -z "$(rowprobe_units)" ] || fail "loaded after install: $(rowprobe_units)"
[ ! -e /var/lib/rowprobe ] || fail "the package made /var/lib/rowprobe"
# The bound rowprobe(1) names; the hung probe below shortens it with a drop-in.
[ "$(systemctl show -P TimeoutStartUSec rowprobe@orders.service)" = 10min ] ||
  fail "rowprobe@.service bounds a run at $(systemctl show -P TimeoutStartUSec rowprobe@orders.service)"
# The units as systemd reads them (a template through an instance), their commands and
# manual pages where they are installed.
check "systemd-analyze verify" sh -c 'out=$(SYSTEMD_LOG_COLOR=0 systemd-analyze verify \
  rowprobe@orders.service rowprobe@orders.timer rowprobe-history-prometheus.service \
  rowprobe-history-prometheus.timer rowprobe-prune.service rowprobe-prune.timer 2>&1) && [ -z "$out" ] ||
  { echo "$out"; exit 1; }'
[ "$(rowprobe-history --version)" = "rowprobe-history ${RP_UPGRADE_VERSION%-*}" ] ||
  fail "rowprobe-history --version: $(rowprobe-history --version 2>&1)"
for page in rowprobe rowprobe-history; do
  [ "$(man -w "$page" 2>&1)" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page" 2>&1)"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
done
stop_if_failed

note "== the export before any probe: a missing /var/lib/rowprobe fails the unit"
if systemctl start rowprobe-history-prometheus.service >>"$log" 2>&1; then
  fail "the export succeeded without /var/lib/rowprobe"
else
  note "ok: the export failed without /var/lib/rowprobe"
fi
# The unit asserts the directory, so the failure is systemd's, named in the unit's state.
[ "$(systemctl show -p AssertResult --value rowprobe-history-prometheus.service)" = no ] ||
  unit_log rowprobe-history-prometheus.service | grep -q '/var/lib/rowprobe' ||
  fail "the export's failure is neither its assertion nor names /var/lib/rowprobe"
[ ! -e "$prom" ] || fail "the failed export wrote $prom"
systemctl reset-failed rowprobe-history-prometheus.service

note "== 2. a probe's config.yaml"
probe=/var/lib/rowprobe/orders
start "first start of rowprobe@orders.service" rowprobe@orders.service
[ "$(owner_mode "$probe")" = "rowprobe:rowprobe 750" ] || fail "$probe: $(owner_mode "$probe")"
[ "$(owner_mode "$probe/config.yaml")" = "rowprobe:rowprobe 600" ] ||
  fail "config.yaml: $(owner_mode "$probe/config.yaml" 2>&1)"
grep -qx 'server: 192.168.0.10' "$probe/config.yaml" || fail "config.yaml is not the default"
unit_log rowprobe@orders.service | grep -qx 'Config file config.yaml created with default settings.' ||
  fail "no notice of the default configuration in the journal"
[ "$(records "$probe")" = 0 ] || fail "the first start measured something"
stop_if_failed
write_config "$probe" 127.0.0.1 "$RP_PORT" rp rp-secret 'rowprobe_test?connect-timeout=10s&read-timeout=300s' \
  'SELECT id, name FROM sample ORDER BY id'
require_edited "$probe"
[ "$(owner_mode "$probe/config.yaml")" = "rowprobe:rowprobe 600" ] || fail "edited config.yaml"

note "== 3. runs by hand: the unit, and the program as rowprobe"
start "run 1 of rowprobe@orders.service" rowprobe@orders.service
check "run 2, as rowprobe in the probe's directory" sh -c "cd $probe && runuser -u rowprobe -- rowprobe"
stats=$(ls "$probe"/rowprobe_*_*.csv 2>/dev/null)
[ "$(echo "$stats" | wc -w)" = 1 ] || fail "one statistics file expected: $stats"
[ "$(records "$probe")" = 2 ] || fail "two records expected, found $(records "$probe")"
[ "$(stat -c %U:%G "$stats")" = rowprobe:rowprobe ] || fail "statistics file owned by $(stat -c %U:%G "$stats")"
unit_log rowprobe@orders.service | grep -q '^Number of Rows Returned: 3$' || fail "the journal lacks the report"

# A second probe, by host name (a lookup inside the sandbox), and over TLS when the server
# offers it (libssl is loaded then, under MemoryDenyWriteExecute=), its CA in /etc/rowprobe.
other=/var/lib/rowprobe/inventory
start "first start of rowprobe@inventory.service" rowprobe@inventory.service
grep -qx 'server: 192.168.0.10' "$other/config.yaml" || fail "inventory: config.yaml is not the default"
stop_if_failed
tls_options="connect-timeout=10s&read-timeout=300s"
if [ -n "$RP_CA" ]; then
  install -d -m 0755 /etc/rowprobe
  install -m 0644 "$RP_CA" /etc/rowprobe/ca.pem
  write_config "$other" localhost "$RP_PORT" rp_ssl ssl-secret \
    "rowprobe_test?ssl-mode=VERIFY_CA&ssl-ca=%2Fetc%2Frowprobe%2Fca.pem&$tls_options" 'SELECT COUNT(*) FROM sample'
elif [ "$RP_TLS" = 1 ]; then
  write_config "$other" localhost "$RP_PORT" rp_ssl ssl-secret "rowprobe_test?ssl-mode=REQUIRED&$tls_options" \
    'SELECT COUNT(*) FROM sample'
else
  write_config "$other" localhost "$RP_PORT" rp rp-secret "rowprobe_test?$tls_options" 'SELECT COUNT(*) FROM sample'
fi
require_edited "$other"
start "run of rowprobe@inventory.service (TLS: $RP_TLS, CA: ${RP_CA:-none})" rowprobe@inventory.service
[ "$(records "$other")" = 1 ] || fail "inventory: one record expected, found $(records "$other")"

note "== hardening: a probe writes only its own directory"
# Places the user rowprobe may write outside the sandbox: another probe's directory and a
# directory of its own elsewhere. The drop-in tries them before the run, and must be able to
# write its own directory and a /tmp that no one else sees; the run itself only writes the
# default configuration of the instance "fence".
install -d -o rowprobe -g rowprobe /srv/rowprobe-owned
mkdir -p /etc/systemd/system/rowprobe@fence.service.d
cat >/etc/systemd/system/rowprobe@fence.service.d/try.conf <<'EOF'
[Service]
ExecStartPre=-/bin/touch /var/lib/rowprobe/orders/intruder
ExecStartPre=-/bin/touch /srv/rowprobe-owned/intruder
ExecStartPre=/bin/touch /var/lib/rowprobe/fence/own /tmp/rowprobe-private
# A filtered system call ends its caller with SIGSYS (setpriority, which any user may make).
ExecStartPre=/bin/sh -c 'nice -n 1 true; [ $$? = 159 ]'
ExecStartPre=/bin/sh -c '[ ! -e /proc/1 ]'
EOF
systemctl daemon-reload
start "rowprobe@fence.service" rowprobe@fence.service
check "the same user writes both places, lowers its priority and sees PID 1 outside the unit" \
  runuser -u rowprobe -- sh -c 'touch /var/lib/rowprobe/orders/control /srv/rowprobe-owned/control &&
    nice -n 1 true && [ -e /proc/1 ]'
for f in /var/lib/rowprobe/orders/intruder /srv/rowprobe-owned/intruder /tmp/rowprobe-private; do
  [ ! -e "$f" ] || fail "the unit wrote $f"
done
[ -e /var/lib/rowprobe/fence/own ] || fail "the unit could not write its own directory"
grep -qx 'Config file config.yaml created with default settings.' <(unit_log rowprobe@fence.service) ||
  fail "rowprobe did not run in the unit"
rm -f /var/lib/rowprobe/orders/control
rm -rf /etc/systemd/system/rowprobe@fence.service.d /var/lib/rowprobe/fence /srv/rowprobe-owned
systemctl daemon-reload

note "== a hung server: the run fails at its bound, and the timer runs the next"
# A listener that accepts (the kernel completes the handshake) and never sends a byte; the
# probe has no time-outs of its own, so only the unit's bound ends the run.
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
print(s.getsockname()[1], flush=True); time.sleep(200)' >/tmp/silent.port &
silent_pid=$!
wait_for 10 test -s /tmp/silent.port || fail "the silent listener did not start"
silent_port=$(cat /tmp/silent.port)
hung=/var/lib/rowprobe/hung
start "first start of rowprobe@hung.service" rowprobe@hung.service
stop_if_failed
write_config "$hung" 127.0.0.1 "$silent_port" rp rp-secret rowprobe_test 'SELECT 1'
require_edited "$hung"
mkdir -p /etc/systemd/system/rowprobe@hung.service.d /etc/systemd/system/rowprobe@hung.timer.d
printf '[Service]\nTimeoutStartSec=3s\n' >/etc/systemd/system/rowprobe@hung.service.d/timeout.conf
printf '[Timer]\nOnCalendar=\nOnCalendar=*:*:0/5\nRandomizedDelaySec=0\nAccuracySec=1s\n' \
  >/etc/systemd/system/rowprobe@hung.timer.d/often.conf
systemctl daemon-reload
t0=$(date +%s)
if systemctl start rowprobe@hung.service >>"$log" 2>&1; then fail "the hung run succeeded"; fi
took=$(($(date +%s) - t0))
[ "$took" -ge 2 ] && [ "$took" -le 10 ] || fail "the hung run ended after $took s, bound 3 s"
[ "$(systemctl show -P Result rowprobe@hung.service)" = timeout ] ||
  fail "hung: Result=$(systemctl show -P Result rowprobe@hung.service)"
systemctl --failed --no-legend --plain | grep -q '^rowprobe@hung\.service' ||
  fail "systemctl --failed does not list rowprobe@hung.service"
timeouts() { unit_log rowprobe@hung.service | grep -c "Failed with result 'timeout'"; }
check "enable --now rowprobe@hung.timer" systemctl enable --now rowprobe@hung.timer
# Two runs started by the timer after the failed one, each ended at the bound.
wait_for 30 sh -c "[ \$(journalctl -q -o cat -u rowprobe@hung.service | grep -c \"Failed with result 'timeout'\") -ge 3 ]" ||
  fail "the timer did not start the hung probe again: $(timeouts) time-outs"
note "ok: $(timeouts) runs of the hung probe ended at the bound"
systemctl disable --now rowprobe@hung.timer >>"$log" 2>&1
systemctl stop rowprobe@hung.service >>"$log" 2>&1
systemctl reset-failed rowprobe@hung.service
kill "$silent_pid" 2>/dev/null
silent_pid=""
rm -rf /etc/systemd/system/rowprobe@hung.timer.d
systemctl daemon-reload
stop_if_failed

note "== 4. schedule"
check "enable --now rowprobe@orders.timer" systemctl enable --now rowprobe@orders.timer
timers=$(systemctl list-timers --no-pager 'rowprobe@*')
note "$timers"
echo "$timers" | grep -q 'rowprobe@orders\.timer' || fail "list-timers does not show the timer"
next=$(systemctl show -P NextElapseUSecRealtime rowprobe@orders.timer)
[ -n "$next" ] && [ "$next" != 0 ] || fail "the timer has no next elapse"
[ "$(systemctl is-enabled rowprobe@orders.timer)" = enabled ] || fail "the timer is not enabled"

note "== 5. Prometheus, without an ACL"
check "enable --now rowprobe-history-prometheus.timer" systemctl enable --now rowprobe-history-prometheus.timer
start "rowprobe-history-prometheus.service" rowprobe-history-prometheus.service
[ "$(owner_mode "$prom" 2>&1)" = "root:root 644" ] || fail "$prom: $(owner_mode "$prom" 2>&1)"
[ ! -e "$prom.tmp" ] || fail "$prom.tmp left behind"
[ -z "$(getfacl --omit-header --skip-base "$textfiles" 2>&1)" ] || fail "$textfiles has an ACL"
[ "$(owner_mode "$textfiles")" = "root:root 755" ] || fail "$textfiles: now $(owner_mode "$textfiles")"
if runuser -u rowprobe -- rm -f "$textfiles/apt.prom" 2>/dev/null || [ ! -e "$textfiles/apt.prom" ]; then
  fail "the user rowprobe can delete another collector's file"
fi
for dir in "$probe" "$other"; do
  hash=$(basename "$dir"/rowprobe_*_*.csv | cut -d_ -f2)
  runs=$(records "$dir")
  server=$(sed -n 's/^server: //p' "$dir/config.yaml")
  grep -qE "^rowprobe_runs\{(.*,)?query_hash=\"$hash\",(.*,)?server=\"$server\"[,}].* $runs\$" "$prom" ||
    fail "$prom lacks rowprobe_runs $runs of $hash"
done
if [ -n "$RP_EXPORTER_DEB" ]; then
  scrape() { curl -sf --max-time 5 "http://127.0.0.1:$node_port/metrics"; }
  if wait_for 20 sh -c "curl -sf --max-time 5 http://127.0.0.1:$node_port/metrics | grep -q '^rowprobe_runs{'"; then
    note "ok: node_exporter serves $(scrape | grep -c '^rowprobe_') rowprobe samples"
  else
    fail "node_exporter does not serve rowprobe_runs"
  fi
  scrape | grep -q 'node_textfile_scrape_error 0' || fail "node_exporter reports a textfile error"
fi
[ "$failed" = 0 ] || unit_log rowprobe-history-prometheus.service >>"$log"

note "== 6. retention"
old=$probe/rowprobe_9mJQLxjxseb_20250101.csv
cp "$stats" "$old"
chown rowprobe:rowprobe "$old"
touch -d '500 days ago' "$old" "$probe/config.yaml"
start "rowprobe-prune.service" rowprobe-prune.service
[ ! -e "$old" ] || fail "prune kept a file of 500 days ago"
[ -e "$stats" ] && [ -e "$probe/config.yaml" ] || fail "prune deleted today's file or config.yaml"

note "== 7. cron"
line=$(grep -v '^#' /usr/share/doc/rowprobe/examples/rowprobe.cron | grep -v '^[[:space:]]*$')
[ "$(echo "$line" | wc -l)" = 1 ] || fail "rowprobe.cron: one job line expected"
read -r minute hour day month weekday user command <<<"$line"
field='^(\*|[0-9]+(-[0-9]+)?)(/[0-9]+)?(,(\*|[0-9]+(-[0-9]+)?)(/[0-9]+)?)*$'
for f in "$minute" "$hour" "$day" "$month" "$weekday"; do
  [[ $f =~ $field ]] || fail "rowprobe.cron: time field '$f'"
done
[ "$minute $hour $day $month $weekday" = "*/15 * * * *" ] || fail "rowprobe.cron: not every 15 minutes"
[ "$user" = rowprobe ] || fail "rowprobe.cron: user field '$user'"
before_cron=$(records "$probe")
check "the cron command as rowprobe" runuser -u rowprobe -- sh -c "$command"
[ "$(records "$probe")" -gt "$before_cron" ] || fail "cron: no record added"
tag=$(echo "$command" | sed -n 's/.*logger -t \([^ ]*\).*/\1/p')
wait_for 10 sh -c "journalctl -q -o cat -t '$tag' | grep -q '^Number of Rows Returned: 3$'" ||
  fail "cron: no report in the journal under the tag '$tag'"
stop_if_failed

note "== 8. upgrade"
sums() { sha256sum "$probe/config.yaml" "$other/config.yaml" /etc/systemd/system/rowprobe@hung.service.d/timeout.conf; }
sums_before=$(sums)
records_before=$(records "$probe")
check "apt install ./$(basename "$RP_UPGRADE_DEB")" apt install -q -y "$RP_UPGRADE_DEB"
[ "$(dpkg-query -W -f='${Version}' rowprobe)" = "$RP_UPGRADE_VERSION" ] || fail "not upgraded to $RP_UPGRADE_VERSION"
grep -q "^# Rebuilt as $RP_UPGRADE_VERSION" /usr/lib/systemd/system/rowprobe@.service ||
  fail "the upgrade did not replace rowprobe@.service"
[ "$(systemctl show -P NeedDaemonReload rowprobe@orders.service)" = no ] || fail "systemd did not reload the units"
[ "$(sums)" = "$sums_before" ] || fail "the upgrade changed a probe's config.yaml or a drop-in"
[ "$(records "$probe")" -ge "$records_before" ] || fail "the upgrade lost statistics"
[ "$(systemctl show -P TimeoutStartUSec rowprobe@hung.service)" = 3s ] || fail "the drop-in no longer applies"
[ "$(systemctl is-enabled rowprobe@orders.timer)" = enabled ] && systemctl -q is-active rowprobe@orders.timer ||
  fail "the upgrade stopped or disabled rowprobe@orders.timer"
[ "$(id -u rowprobe)" = "$uid" ] || fail "the upgrade changed the user"
start "a run after the upgrade" rowprobe@orders.service

note "== 9. apt remove"
check "apt remove rowprobe" apt remove -q -y rowprobe
active=$(systemctl list-units --no-legend --plain --state=active,activating,failed 'rowprobe*')
[ -z "$active" ] || fail "still active after remove: $active"
for unit in rowprobe@orders.timer rowprobe-history-prometheus.timer; do
  state=$(systemctl show -P ActiveState "$unit")
  [ "$state" = inactive ] || fail "$unit is $state after remove"
done
[ ! -e "$prom" ] || fail "remove left $prom"
[ -e "$textfiles/apt.prom" ] || fail "remove took another collector's file"
[ -L /etc/systemd/system/timers.target.wants/rowprobe@orders.timer ] || fail "remove took the timer's enablement"
# What the manual says stays after remove: what stays after purge (below), and the timers'
# enablement and last-run stamps.
after_remove=$(snapshot)
left=$(comm -13 <(echo "$before") <(echo "$after_remove") |
  grep -Ev '^(/var/lib/rowprobe|/etc/systemd/system/rowprobe@hung\.service\.d|/etc/rowprobe)(/|$)' |
  grep -Ev '^/etc/systemd/system/timers\.target\.wants(/rowprobe(@orders|-history-prometheus)\.timer)?$' |
  grep -Ev '^/var/lib/systemd/timers/stamp-rowprobe(@hung|@orders|-history-prometheus)\.timer$' || true)
[ -z "$left" ] || fail "remove left files the manual does not name: $left"
[ -z "$(usr_left)" ] || fail "remove left under /usr: $(usr_left)"

note "== 10. apt purge"
check "apt purge rowprobe" apt purge -q -y rowprobe
after=$(snapshot)
gone=$(comm -23 <(echo "$before") <(echo "$after"))
[ -z "$gone" ] || fail "purge took files that were there before: $gone"
# What rowprobe(1), REMOVING ROWPROBE, says stays: the probes' directories, drop-ins and
# certificates, which the administrator made; the user (in /etc/passwd, checked below).
left=$(comm -13 <(echo "$before") <(echo "$after") |
  grep -Ev '^(/var/lib/rowprobe|/etc/systemd/system/rowprobe@hung\.service\.d|/etc/rowprobe)(/|$)' || true)
[ -z "$left" ] || fail "purge left files the manual does not name: $left"
[ -z "$(usr_left)" ] || fail "purge left under /usr: $(usr_left)"
for f in "$probe/config.yaml" "$stats" "$other/config.yaml" /etc/systemd/system/rowprobe@hung.service.d/timeout.conf; do
  [ -e "$f" ] || fail "purge deleted $f"
done
getent passwd rowprobe >/dev/null || fail "purge removed the user rowprobe"
active=$(systemctl list-units --no-legend --plain --state=active,activating,failed 'rowprobe*')
[ -z "$active" ] || fail "still active or failed after purge: $active"

note "== 11. the rest by hand, as the manual shows"
check "rm -rf the probes, certificates and drop-ins" \
  sh -c 'rm -rf /var/lib/rowprobe /etc/rowprobe /etc/systemd/system/rowprobe*.d && rm -f /etc/cron.d/rowprobe'
check "daemon-reload" systemctl daemon-reload
check "userdel rowprobe" userdel rowprobe
[ "$(snapshot)" = "$before" ] || fail "not as before the package: $(diff <(echo "$before") <(snapshot))"
! getent passwd rowprobe >/dev/null && ! getent group rowprobe >/dev/null ||
  fail "the user or group rowprobe is still there"

finish
