#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
#   scripts/deps.sh            those of the Linux build
#   scripts/deps.sh PACKAGE... the ones named (scripts/windows.sh names its own)
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config clang
  libyaml-dev libssl-dev libsodium-dev libdeflate-dev libmd-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev libmariadb-dev
  mariadb-server mariadb-client faketime clang-format chromium
  scdoc python3 dpkg-dev lintian man-db mandoc systemd systemd-container acl)
# The container images and their test (scripts/image.sh, tests/packaging/image_test.sh).
packages+=(podman buildah mmdebstrap runc prometheus-pushgateway curl)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi
