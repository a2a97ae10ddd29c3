#!/usr/bin/env bash
# Installs the Debian packages of the groups named, when any is missing; each script asks for
# the groups it needs, and the README says which.
#   scripts/deps.sh GROUP...   build, test, package, package-test, windows
#   scripts/deps.sh            build and test (scripts/test.sh, scripts/demo.sh)
# A package that a new part needs goes on the line of the group that needs it.
set -euo pipefail

declare -A groups
# Compiling the programs and their manual pages.
groups[build]="build-essential cmake ninja-build pkg-config python3 scdoc gzip
  libyaml-dev libssl-dev libsodium-dev libdeflate-dev libmd-dev"
# The tests, benchmarks, fuzz targets and the demo: a MariaDB server among them, which the
# scripts start on a loopback port of their own and stop again.
groups[test]="clang clang-format libgtest-dev libgmock-dev libbenchmark-dev libmariadb-dev
  zlib1g-dev mariadb-server mariadb-client faketime chromium man-db mandoc"
# The monitoring tests: the plugins' performance-data parser, a Pushgateway and curl to push.
groups[test]+=" libmonitoring-plugin-perl prometheus-pushgateway curl"
# Building the Debian package: dpkg-shlibdeps and dpkg-buildflags, and file, with which
# CPack finds the programs to hand to dpkg-shlibdeps.
groups[package]="dpkg-dev file"
# The package test: lintian, the manual pages as installed, a booted systemd in a container.
groups[package-test]="lintian man-db mandoc systemd systemd-container acl curl"
# The Windows build under Wine, and Debian's sources of the libraries it cross-builds.
groups[windows]="g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev unicode-cldr-core tzdata
  dpkg-dev autoconf automake libtool cmake ninja-build pkg-config python3"
# The container images (scripts/image.sh) and their test: a Pushgateway to push to, curl to
# read it back, Node.js for the manifests' offline check.
groups[image]="podman buildah mmdebstrap runc dpkg-dev"
groups[image-test]="prometheus-pushgateway curl"
groups[node]="nodejs npm"

[ $# -gt 0 ] || set -- build test
packages=()
for group in "$@"; do
  [ -n "${groups[$group]+x}" ] || { echo "deps: no group $group (${!groups[*]})" >&2; exit 2; }
  # shellcheck disable=SC2206
  packages+=(${groups[$group]})
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update
  # No daemon a package brings (MariaDB, the Pushgateway) is started by its installation:
  # the scripts start their own servers on loopback ports and stop them again.
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 0755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi
