#!/bin/bash
# Runs inside the container that scheduler_test.sh boots, as a oneshot service: follows the
# administrator's walkthrough with the installed examples and checks what each step leaves.
# Reads /out/env (RP_EXAMPLES, RP_PORT, RP_TLS); writes /out/log and a last line
# PASS or FAIL.
set -u
. /out/env
log=/out/log
failed=0
: >"$log"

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
  if [ "$failed" = 0 ]; then echo PASS >>"$log"; else echo FAIL >>"$log"; fi
  exit 0
}
# The unit's messages of this boot (the report, the notice, failure lines).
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
records() { cat "$1"/rowprobe_*_*.csv 2>/dev/null | grep -cE '^[0-9]+,[1-9A-HJ-NP-Za-km-z]{11},' || true; }
# The administrator's edit of a probe's config.yaml: the file keeps its owner and mode.
write_config() {
  local dir=$1 server=$2 user=$3 password=$4 database=$5 query=$6
  cat >"$dir/config.yaml" <<EOF
db_type: mysql
server: $server
port: $RP_PORT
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
  if ! grep -qx "port: $RP_PORT" "$1/config.yaml" || grep -q 192.168.0.10 "$1/config.yaml"; then
    fail "$1/config.yaml was not edited"
    finish
  fi
}

note "== 1. user"
# Debian's systemd ships no /etc/sysusers.d.
check "mkdir /etc/sysusers.d" mkdir -p /etc/sysusers.d
check "cp sysusers-rowprobe.conf" cp "$RP_EXAMPLES/sysusers-rowprobe.conf" /etc/sysusers.d/rowprobe.conf
check "systemd-sysusers" systemd-sysusers
entry=$(getent passwd rowprobe || true)
IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
[ -n "$entry" ] && [ "$home" = /var/lib/rowprobe ] && [ "$shell" = /usr/sbin/nologin ] &&
  [ "$uid" -lt 1000 ] && getent group rowprobe >/dev/null ||
  fail "system user rowprobe, home /var/lib/rowprobe, no login: got '$entry'"
[ "$failed" = 0 ] || finish

note "== 2. units"
check "cp rowprobe@.service rowprobe@.timer" \
  cp "$RP_EXAMPLES/rowprobe@.service" "$RP_EXAMPLES/rowprobe@.timer" /etc/systemd/system/
check "daemon-reload" systemctl daemon-reload

note "== 3. first start writes the default configuration"
probe=/var/lib/rowprobe/orders
start "first start of rowprobe@orders.service" rowprobe@orders.service
[ "$(owner_mode "$probe")" = "rowprobe:rowprobe 750" ] || fail "$probe: $(owner_mode "$probe")"
[ "$(owner_mode "$probe/config.yaml")" = "rowprobe:rowprobe 600" ] ||
  fail "config.yaml: $(owner_mode "$probe/config.yaml" 2>&1)"
grep -qx 'server: 192.168.0.10' "$probe/config.yaml" || fail "config.yaml is not the default"
unit_log rowprobe@orders.service | grep -qx 'Config file config.yaml created with default settings.' ||
  fail "no notice of the default configuration in the journal"
[ "$(records "$probe")" = 0 ] || fail "the first start measured something"
[ "$failed" = 0 ] || finish

write_config "$probe" 127.0.0.1 rp rp-secret rowprobe_test 'SELECT id, name FROM sample ORDER BY id'
require_edited "$probe"
[ "$(owner_mode "$probe/config.yaml")" = "rowprobe:rowprobe 600" ] || fail "edited config.yaml"

note "== 4. runs by hand"
start "run 1 of rowprobe@orders.service" rowprobe@orders.service
start "run 2 of rowprobe@orders.service" rowprobe@orders.service
stats=$(ls "$probe"/rowprobe_*_*.csv 2>/dev/null)
[ "$(echo "$stats" | wc -w)" = 1 ] || fail "one statistics file expected: $stats"
[ "$(records "$probe")" = 2 ] || fail "two records expected, found $(records "$probe")"
[ "$(stat -c %U:%G "$stats")" = rowprobe:rowprobe ] || fail "statistics file owned by $(stat -c %U:%G "$stats")"
[ "$(unit_log rowprobe@orders.service | grep -c '^Number of Rows Returned: 3$')" = 2 ] ||
  fail "the journal lacks the two reports"

# A second probe, by host name (a lookup inside the sandbox), and over TLS when the server
# offers it (libssl is loaded then, under MemoryDenyWriteExecute=).
other=/var/lib/rowprobe/inventory
start "first start of rowprobe@inventory.service" rowprobe@inventory.service
grep -qx 'server: 192.168.0.10' "$other/config.yaml" || fail "inventory: config.yaml is not the default"
[ "$failed" = 0 ] || finish
if [ "$RP_TLS" = 1 ]; then
  write_config "$other" localhost rp_ssl ssl-secret 'rowprobe_test?ssl-mode=REQUIRED' 'SELECT COUNT(*) FROM sample'
else
  write_config "$other" localhost rp rp-secret rowprobe_test 'SELECT COUNT(*) FROM sample'
fi
require_edited "$other"
start "run of rowprobe@inventory.service (TLS: $RP_TLS)" rowprobe@inventory.service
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
rm -rf /etc/systemd/system/rowprobe@fence.service.d /var/lib/rowprobe/fence
systemctl daemon-reload

note "== 5. schedule"
check "enable --now rowprobe@orders.timer" systemctl enable --now rowprobe@orders.timer
timers=$(systemctl list-timers --no-pager 'rowprobe@*')
note "$timers"
echo "$timers" | grep -q 'rowprobe@orders\.timer' || fail "list-timers does not show the timer"
next=$(systemctl show -P NextElapseUSecRealtime rowprobe@orders.timer)
[ -n "$next" ] && [ "$next" != 0 ] || fail "the timer has no next elapse"
[ "$(systemctl is-enabled rowprobe@orders.timer)" = enabled ] || fail "the timer is not enabled"
# Off again, so that no scheduled run adds to the counts below.
systemctl disable --now rowprobe@orders.timer >>"$log" 2>&1

note "== 6. Prometheus"
textfiles=/var/lib/prometheus/node-exporter
install -d -o root -g root -m 0755 "$textfiles"
check "cp rowprobe-history-prometheus.service rowprobe-history-prometheus.timer" \
  cp "$RP_EXAMPLES/rowprobe-history-prometheus.service" "$RP_EXAMPLES/rowprobe-history-prometheus.timer" \
  /etc/systemd/system/
check "setfacl" setfacl -m u:rowprobe:rwx "$textfiles"
check "daemon-reload" systemctl daemon-reload
check "enable --now rowprobe-history-prometheus.timer" systemctl enable --now rowprobe-history-prometheus.timer
start "rowprobe-history-prometheus.service" rowprobe-history-prometheus.service
prom=$textfiles/rowprobe.prom
[ "$(stat -c %a "$prom" 2>&1)" = 644 ] || fail "$prom: mode $(stat -c %a "$prom" 2>&1)"
[ ! -e "$prom.tmp" ] || fail "$prom.tmp left behind"
for dir in "$probe" "$other"; do
  hash=$(basename "$dir"/rowprobe_*_*.csv | cut -d_ -f2)
  runs=$(records "$dir")
  server=$(sed -n 's/^server: //p' "$dir/config.yaml")
  grep -qx "rowprobe_runs{query_hash=\"$hash\",server=\"$server\",database=\"rowprobe_test\"} $runs" "$prom" ||
    fail "$prom lacks rowprobe_runs $runs of $hash"
done
[ "$failed" = 0 ] || unit_log rowprobe-history-prometheus.service >>"$log"

note "== 7. cron"
line=$(grep -v '^#' "$RP_EXAMPLES/rowprobe.cron" | grep -v '^[[:space:]]*$')
[ "$(echo "$line" | wc -l)" = 1 ] || fail "rowprobe.cron: one job line expected"
read -r minute hour day month weekday user command <<<"$line"
field='^(\*|[0-9]+(-[0-9]+)?)(/[0-9]+)?(,(\*|[0-9]+(-[0-9]+)?)(/[0-9]+)?)*$'
for f in "$minute" "$hour" "$day" "$month" "$weekday"; do
  [[ $f =~ $field ]] || fail "rowprobe.cron: time field '$f'"
done
[ "$minute $hour $day $month $weekday" = "*/15 * * * *" ] || fail "rowprobe.cron: not every 15 minutes"
[ "$user" = rowprobe ] || fail "rowprobe.cron: user field '$user'"
check "install -d of the probe" install -d -o rowprobe -g rowprobe -m 0750 "$probe"
before=$(records "$probe")
check "the cron command as rowprobe" runuser -u rowprobe -- sh -c "$command"
[ "$(records "$probe")" = $((before + 1)) ] || fail "cron: no record added"
logfile=$(echo "$command" | sed -n 's/.*>> *\([^ ]*\).*/\1/p')
grep -q '^Number of Rows Returned: 3$' "$probe/$logfile" 2>/dev/null || fail "cron: no report in $logfile"

finish
