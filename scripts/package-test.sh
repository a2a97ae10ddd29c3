#!/usr/bin/env bash
# The Debian package as a user gets it: builds it, runs lintian (no errors allowed),
# installs it into this machine with dpkg, runs both programs from /usr/bin, renders both
# manual pages, runs the scheduler examples under a real systemd (in a container), then
# removes the package and checks that nothing of it is left. Needs root and a MariaDB on
# 127.0.0.1:$ROWPROBE_TEST_PORT (scripts/test.sh starts one).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
: "${ROWPROBE_TEST_PORT:?needs the port of the test server (source its env file)}"
fail() { echo "package test: $*" >&2; exit 1; }
version=$(sed -n 's/^project(rowprobe VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

if dpkg-query -W -f='${Status}' rowprobe 2>/dev/null | grep -q 'ok installed'; then
  fail "a rowprobe package is installed on this machine already; remove it first (dpkg -r rowprobe)"
fi

deb=$(scripts/package.sh | tail -n 1)
[ "$(basename "$deb")" = "rowprobe_$version-1_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package name $deb"

work=$(mktemp -d /tmp/rowprobe-package.XXXXXX)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then dpkg --purge rowprobe >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# lintian, as an ordinary user as it asks: errors fail the test, everything else is shown.
chmod 0755 "$work"
cp "$deb" "$work/"
chmod 0644 "$work/$(basename "$deb")"
lint=(lintian --display-info --tag-display-limit 0 "$work/$(basename "$deb")")
[ "$(id -u)" = 0 ] && lint=(runuser -u nobody -- "${lint[@]}")
tags=$("${lint[@]}" 2>&1 || true)
[ -n "$tags" ] && echo "$tags"
if echo "$tags" | grep -q '^E: '; then fail "lintian reports errors"; fi

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
installed=1

# The programs from their installed place: the first run writes the default file and
# stops before connecting; a run against the test server measures and writes its record.
[ "$(command -v rowprobe)" = /usr/bin/rowprobe ] || fail "rowprobe is not found as /usr/bin/rowprobe"
[ "$(/usr/bin/rowprobe-history --version)" = "rowprobe-history $version" ] || fail "rowprobe-history --version"
probe="$work/probe"
mkdir "$probe"
(cd "$probe" && /usr/bin/rowprobe) >"$work/first.out" 2>&1 || { cat "$work/first.out" >&2; fail "first run failed"; }
grep -q '^Config file config.yaml created with default settings.$' "$work/first.out" || fail "first run did not write the default file"
cat >"$probe/config.yaml" <<YAML
db_type: mysql
server: 127.0.0.1
port: $ROWPROBE_TEST_PORT
user: rp
password: rp-secret
database: rowprobe_test
query: SELECT 1
isolation_level: READ UNCOMMITTED
YAML
(cd "$probe" && /usr/bin/rowprobe) >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; fail "installed rowprobe failed against the test server"; }
grep -q "^version: *$version\$" "$work/run.out" || fail "the banner does not show version $version"
grep -q '^Number of Rows Returned: 1$' "$work/run.out" || fail "the report does not show one row"
/usr/bin/rowprobe-history "$probe" >"$work/history.out" 2>&1 || { cat "$work/history.out" >&2; fail "installed rowprobe-history failed"; }
grep -q 'SELECT 1' "$work/history.out" || fail "rowprobe-history does not show the run"

# The manual pages, found by name and rendered without a warning.
for page in rowprobe rowprobe-history; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page" 2>&1)"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
done

# The scheduler examples, as installed; against the TLS server when there is one, so that a
# probe also logs in over TLS inside the sandbox.
ROWPROBE_TEST_PORT=${ROWPROBE_TLS_PORT:-$ROWPROBE_TEST_PORT} tests/e2e/packaging/scheduler_test.sh /usr

dpkg --purge rowprobe >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
installed=0
if dpkg-query -W -f='${Status}' rowprobe 2>/dev/null | grep -q 'installed'; then fail "the package is still known to dpkg"; fi
left=""
while read -r path; do
  case "$path" in /usr/ | /usr/bin/ | /usr/share/ | /usr/share/doc/ | /usr/share/man/ | /usr/share/man/man1/) continue ;; esac
  [ -e "${path%/}" ] && left+=" $path"
done <"$work/contents"
[ -z "$left" ] || fail "left behind after removal:$left"
echo "package test: $(basename "$deb") built, lintian without errors, installed, run, removed without a trace"
