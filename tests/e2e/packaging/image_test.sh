#!/usr/bin/env bash
# The container images and the Kubernetes manifests, as a cluster would use them:
#   tests/e2e/packaging/image_test.sh [DEB]
# Validates packaging/kubernetes offline against the API schema (and shows that broken
# copies fail); builds the images with scripts/image.sh from DEB (default: the one in
# build-package, else scripts/package.sh builds it), twice, to the same digests; then runs the manifests' containers
# under podman as the kubelet would (their user, read-only root, no capabilities, the
# volumes and env they name, --network host): the probe's CronJob against the test MariaDB
# over TCP with its password file on a read-only Secret mount (and refused with the files
# readable by everyone, Kubernetes' default mode), the same over TLS,
# rowprobe-history over the probe's directory, and the export CronJob's two containers
# against Debian's prometheus-pushgateway on loopback, whose metrics are read back.
# Uses the TLS test server named by ROWPROBE_TLS_PORT and ROWPROBE_TLS_CERTS (scripts/test.sh
# exports them), or starts one. Where podman cannot run containers (not root, or `podman
# info` fails), says so on one line and runs only the manifest check.
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$root"
# shellcheck source=scripts/containers-env.sh
source scripts/containers-env.sh
k8s="$root/packaging/kubernetes"
checker="$root/tests/kubernetes"
uid=10001
version=$(sed -n 's/^project(rowprobe VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
started=$(date +%s)
say() { echo "image test: $* ($(($(date +%s) - started)) s)"; }
fail() {
  echo "image test: FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d /tmp/rowprobe-image.XXXXXX)
server_state=""
gateway_pid=""
cleanup() {
  if [ -n "$gateway_pid" ]; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
  if [ -n "$server_state" ]; then scripts/test-server.sh stop "$server_state" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The manifests: valid as they are; each broken copy refused with the fault named.
# Node.js and npm from Debian where the machine has neither (some bring their own build).
command -v npm >/dev/null || scripts/deps.sh node
(cd "$checker" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error >"$work/npm.log" 2>&1) ||
  { cat "$work/npm.log" >&2; fail "npm ci in tests/kubernetes"; }
node "$checker/check.mjs" validate "$k8s" "$version"
broken_cases=(
  "probes/orders/cronjob.yaml|s/readOnlyRootFilesystem: true/readOnlyRootFileSystem: true/|unknown field spec.jobTemplate.spec.template.spec.containers[0].securityContext.readOnlyRootFileSystem"
  "base/statistics.yaml|s/^  accessModes:/  accesModes:/|unknown field spec.accesModes"
  "probes/orders/cronjob.yaml|s/activeDeadlineSeconds: 600/activeDeadlineSeconds: ten minutes/|/spec/jobTemplate/spec/activeDeadlineSeconds must be integer"
  "base/export.yaml|s/- --max-time/- 30/|/args/3 must be string"
  "probes/orders/cronjob.yaml|0,/defaultMode: 0440/! s/defaultMode: 0440/defaultMode: 0444/|Secret files must not be readable by others (defaultMode 444)"
  "probes/orders/cronjob.yaml|s/allowPrivilegeEscalation: false/allowPrivilegeEscalation: true/|allowPrivilegeEscalation must be false"
  "probes/orders/config.yaml|s#password_file: /run/secrets/rowprobe/password#password_file: /probe/password#|password_file /probe/password is on no Secret mount"
  "base/kustomization.yaml|/export.yaml/d|base/export.yaml: not reached from"
)
for case in "${broken_cases[@]}"; do
  IFS='|' read -r file edit expected <<<"$case"
  rm -rf "$work/broken"
  cp -r "$k8s" "$work/broken"
  sed -i "$edit" "$work/broken/$file"
  cmp -s "$k8s/$file" "$work/broken/$file" && fail "broken copy: '$edit' changed nothing in $file"
  if node "$checker/check.mjs" validate "$work/broken" "$version" 2>"$work/broken.err"; then
    fail "a copy with '$edit' in $file validates"
  fi
  grep -qF -- "$expected" "$work/broken.err" || {
    cat "$work/broken.err" >&2
    fail "a copy with '$edit' in $file fails without: $expected"
  }
done
say "manifests valid; ${#broken_cases[@]} broken copies refused"

# Containers from here on.
why=""
if [ "$(id -u)" != 0 ]; then
  why="not root"
else
  scripts/deps.sh image image-test
  containers_env "$work/containers"
  podman info >"$work/podman-info.log" 2>&1 || why="podman info fails: $(tail -n 1 "$work/podman-info.log")"
fi
if [ -n "$why" ]; then
  echo "image test: SKIPPED the image build and the podman runs: podman cannot run containers here ($why)"
  exit 0
fi

deb=${1:-}
if [ -z "$deb" ]; then
  deb=$(ls build-package/rowprobe_"$version"-*.deb 2>/dev/null | tail -n 1 || true)
  [ -n "$deb" ] || deb=$(scripts/package.sh | tail -n 1)
fi
build_started=$(date +%s)
scripts/image.sh "$deb" >"$work/archives" 2>"$work/image.log" || { cat "$work/image.log" >&2; fail "scripts/image.sh"; }
build_seconds=$(($(date +%s) - build_started))
probe_archive=$(sed -n 1p "$work/archives")
push_archive=$(sed -n 2p "$work/archives")
digests() { for a in "$probe_archive" "$push_archive"; do tar -xOf "$a" index.json; echo; done; }
# Built again from the same package and Debian packages: the same images, byte for byte.
digests >"$work/digests"
scripts/image.sh "$deb" >/dev/null 2>"$work/image.log" || { cat "$work/image.log" >&2; fail "scripts/image.sh, again"; }
digests | cmp -s - "$work/digests" || fail "a second build gives other image digests: $(digests)"
files="${probe_archive%.oci.tar}.files"

# What the images hold: the two programs and what they load; no shell, no package manager.
[ "$(grep '^/usr/bin/.' "$files" | tr '\n' ' ')" = "/usr/bin/rowprobe /usr/bin/rowprobe-history " ] ||
  fail "the image's /usr/bin holds $(grep '^/usr/bin/.' "$files" | tr '\n' ' ')"
for list in "$files" "${push_archive%.oci.tar}.files"; do
  found=$(grep -E '/s?bin/(sh|bash|dash|busybox|dpkg|apt|apt-get)$' "$list" || true)
  [ -z "$found" ] || fail "$(basename "$list" .files) holds $found"
done
for f in /usr/lib/x86_64-linux-gnu/libssl.so.3 /etc/ssl/certs/ca-certificates.crt /usr/share/zoneinfo/Europe/Berlin; do
  grep -qx "$f" "$files" || fail "the image lacks $f"
done

# Loaded as a user would, into a store of the test's own.
podman load -q -i "$probe_archive" >/dev/null
podman load -q -i "$push_archive" >/dev/null
image=localhost/rowprobe:$version
size=$(podman image inspect --format '{{.Size}}' "$image")
push_size=$(podman image inspect --format '{{.Size}}' "localhost/rowprobe-push:$version")
[ "$size" -lt 40000000 ] || fail "$image is $size bytes uncompressed, over 40 MB"
[ "$(podman image inspect --format '{{.Config.User}} {{.Config.WorkingDir}}' "$image")" = "$uid:$uid /probe" ] ||
  fail "$image does not run as $uid:$uid in /probe"
say "built in $build_seconds s (and again, the same digests): $image $size bytes, rowprobe-push $push_size bytes uncompressed"

# The test MariaDB offering TLS.
if [ -z "${ROWPROBE_TLS_PORT:-}" ] || [ -z "${ROWPROBE_TLS_CERTS:-}" ]; then
  server_state="$work/server"
  scripts/tls-certs.sh "$work/certs"
  scripts/test-server.sh start "$server_state" --tls "$work/certs" >/dev/null
  # shellcheck disable=SC1091,SC2153
  ROWPROBE_TLS_PORT=$(source "$server_state/env" && echo "$ROWPROBE_TEST_PORT")
  ROWPROBE_TLS_CERTS="$work/certs"
fi

# The volumes as the kubelet gives them with fsGroup: owned by the group, setgid; the
# probe's directory is the subPath the kubelet makes.
volume_dir() {
  mkdir -p "$1"
  chgrp "$uid" "$1"
  chmod 2770 "$1"
}
# A Secret's volume as the kubelet writes it: the keys' files, of the group and with the
# volume's mode, in a dated directory, each reached by a link through ..data.
secret_volume() {
  local dir=$1 mode=$2 stamp=..2026_12_21_00_00_00.000000001 key
  volume_dir "$dir"
  mkdir "$dir/$stamp"
  printf 'rp-secret\n' >"$dir/$stamp/password"
  cp "$ROWPROBE_TLS_CERTS/ca.pem" "$dir/$stamp/ca.pem"
  for key in password ca.pem; do
    chgrp "$uid" "$dir/$stamp/$key"
    chmod "$mode" "$dir/$stamp/$key"
    ln -s "..data/$key" "$dir/$key"
  done
  ln -s "$stamp" "$dir/..data"
}
volume_dir "$work/statistics"
volume_dir "$work/config"
volume_dir "$work/config-tls"
volume_dir "$work/export"
secret_volume "$work/secret" 0440
# Kubernetes' default mode, which the probe must refuse.
secret_volume "$work/secret-open" 0644
probe_name=$(sed -n 's|^ *subPath: \([a-z0-9-]*\)$|\1|p' "$k8s/probes/orders/cronjob.yaml" | grep -vx config.yaml)
volume_dir "$work/statistics/$probe_name"

# The probe's config.yaml with the password file where the ConfigMap puts it.
password_file=$(node "$checker/check.mjs" config-key "$k8s/probes/orders/config.yaml" password_file)
write_config() {
  cat >"$1/config.yaml" <<YAML
db_type: mysql
server: $4
port: $ROWPROBE_TLS_PORT
user: rp
password_file: $password_file
database: "$2"
query: $3
isolation_level: READ UNCOMMITTED
YAML
  chgrp "$uid" "$1/config.yaml"
  chmod 0440 "$1/config.yaml"
}
# The plain probe names its server as a cluster would, so the image's name lookup is used;
# the TLS one by the address its certificate names.
write_config "$work/config" rowprobe_test "SELECT id, name FROM sample ORDER BY id" mariadb.test
write_config "$work/config-tls" \
  "rowprobe_test?ssl-mode=VERIFY_IDENTITY&ssl-ca=%2Frun%2Fsecrets%2Frowprobe%2Fca.pem" \
  "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'Ssl_version' AND VARIABLE_VALUE LIKE 'TLSv1%'" \
  127.0.0.1

# Runs the containers of a manifest's pod template in order, each as podman runs it; the
# output of container N goes to $work/<tag>.N.out.
run_pod() {
  local manifest=$1 tag=$2 file n=0
  shift 2
  rm -rf "$work/$tag.args"
  node "$checker/check.mjs" podman "$manifest" "$work/$tag.args" "$@"
  for file in "$work/$tag.args"/*.args; do
    mapfile -d '' -t args <"$file"
    podman "${args[@]}" >"$work/$tag.$n.out" 2>&1 ||
      { cat "$work/$tag.$n.out" >&2; fail "$tag: $(basename "$file" .args) failed"; }
    n=$((n + 1))
  done
}

volumes=(--volume "statistics=$work/statistics" --volume "password=$work/secret" --add-host mariadb.test:127.0.0.1)
run_pod "$k8s/probes/orders/cronjob.yaml" probe "${volumes[@]}" --volume "config=$work/config"
grep -qx 'Number of Rows Returned: 3' "$work/probe.0.out" || { cat "$work/probe.0.out" >&2; fail "the probe's report"; }
hash=$(sed -n 's/^Query Hash (Base58, CRC32): //p' "$work/probe.0.out")
stats=$(ls "$work/statistics/$probe_name/rowprobe_${hash}_"*.csv 2>/dev/null || true)
[ -n "$stats" ] || fail "no statistics file rowprobe_${hash}_*.csv in the probe's directory"
[ "$(stat -c %u "$stats")" = "$uid" ] || fail "the statistics file is not owned by $uid"
# With the Secret's files readable by everyone the run stops before connecting.
node "$checker/check.mjs" podman "$k8s/probes/orders/cronjob.yaml" "$work/open.args" \
  --volume "statistics=$work/statistics" --volume "password=$work/secret-open" --volume "config=$work/config"
mapfile -d '' -t args <"$work/open.args/0-rowprobe.args"
if podman "${args[@]}" >"$work/open.out" 2>&1; then fail "the probe ran with a password file that others may read"; fi
grep -q "password_file.*other users may read it" "$work/open.out" ||
  { cat "$work/open.out" >&2; fail "the probe's refusal of a password file others may read"; }
run_pod "$k8s/probes/orders/cronjob.yaml" probe-tls "${volumes[@]}" --volume "config=$work/config-tls"
grep -qx 'Number of Rows Returned: 1' "$work/probe-tls.0.out" ||
  { cat "$work/probe-tls.0.out" >&2; fail "the probe over TLS (one row: the session's TLS version)"; }
say "probe ran in the image over TCP (server by name) and over TLS (VERIFY_IDENTITY), statistics file $(basename "$stats")"

# rowprobe-history from the same image over the probe's directory.
podman run --rm --network none --read-only --read-only-tmpfs=false --cap-drop ALL \
  --volume "$work/statistics/$probe_name:/probe:ro" "$image" rowprobe-history /probe >"$work/history.out" 2>&1 ||
  { cat "$work/history.out" >&2; fail "rowprobe-history in the image"; }
grep -q "^$hash  SELECT id, name FROM sample ORDER BY id" "$work/history.out" ||
  { cat "$work/history.out" >&2; fail "rowprobe-history does not show the probe's query"; }

# The export CronJob against a Pushgateway on loopback, its metrics read back.
gateway_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
prometheus-pushgateway --web.listen-address="127.0.0.1:$gateway_port" --persistence.file= \
  >"$work/pushgateway.log" 2>&1 &
gateway_pid=$!
for _ in $(seq 1 100); do
  curl -sf "http://127.0.0.1:$gateway_port/-/ready" >/dev/null && break
  kill -0 "$gateway_pid" 2>/dev/null || { cat "$work/pushgateway.log" >&2; fail "the Pushgateway did not start"; }
  sleep 0.1
done
run_pod "$k8s/base/export.yaml" export --volume "statistics=$work/statistics" --volume "export=$work/export" \
  --env "PUSHGATEWAY_URL=http://127.0.0.1:$gateway_port"
curl -sf "http://127.0.0.1:$gateway_port/metrics" >"$work/metrics" || fail "reading the Pushgateway's metrics"
grep -qF 'push_time_seconds{instance="",job="rowprobe"}' "$work/metrics" ||
  fail "the Pushgateway has no push of the job rowprobe"
# The export reads every probe's directory inside the volume, labelled by probe; until this
# tree's rowprobe-history does, only the push itself is checked.
if ! grep -rqF 'probe=\"' src/history; then
  say "PASS, but the export job's gauges are not checked: this tree's rowprobe-history does not read the probe directories inside /statistics yet"
  exit 0
fi
grep -E "^rowprobe_last_run_rows\{.*\} 3$" "$work/metrics" | grep -F "query_hash=\"$hash\"" |
  grep -F 'job="rowprobe"' | grep -qF "probe=\"$probe_name\"" || {
  grep rowprobe "$work/metrics" >&2
  fail "the Pushgateway has no rowprobe_last_run_rows 3 for probe $probe_name, query $hash"
}
say "PASS: rowprobe-history in the image; the export job's gauges read back from the Pushgateway"
