#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: exactly the programs, the manual pages and the
# documentation with its examples land there, nothing outside it, and the installed
# programs run from their new place.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
usage="usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION"
build=${1:?$usage}
source_dir=${2:?$usage}
version=${3:?$usage}

prefix=$(mktemp -d /tmp/rowprobe-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

expected=$( {
  printf '%s\n' bin/rowprobe bin/rowprobe-history \
    share/man/man1/rowprobe.1.gz share/man/man1/rowprobe-history.1.gz \
    share/doc/rowprobe/README.md share/doc/rowprobe/LICENSE
  (cd "$source_dir" && printf 'share/doc/rowprobe/%s\n' docs/*.md docs/history.png)
  (cd "$source_dir/packaging/examples" && find . -type f | sed 's|^\./|share/doc/rowprobe/examples/|')
} | LC_ALL=C sort)
actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
if [ "$expected" != "$actual" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the installed files differ from the list above (< expected, > installed)"
fi

# Everything recorded in the manifest lies under the prefix.
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

for f in bin/rowprobe bin/rowprobe-history; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done
for f in share/doc/rowprobe/README.md share/doc/rowprobe/examples/config.yaml; do
  [ "$(stat -c %a "$prefix/$f")" = 644 ] || fail "$f is not mode 0644"
done
printed=$("$prefix/bin/rowprobe-history" --version)
[ "$printed" = "rowprobe-history $version" ] || fail "installed rowprobe-history --version printed: $printed"
gzip -t "$prefix"/share/man/man1/*.gz || fail "a manual page is not a valid gzip file"
echo "install test: $(echo "$actual" | wc -l) files under the prefix, as expected"
