#!/usr/bin/env bash
# Builds the container images from the Debian package, with buildah, from a root of Debian
# packages that mmdebstrap extracts (variant extract: no maintainer script runs):
#   scripts/image.sh [DEB]
# Without DEB, scripts/package.sh builds the package first. Writes, under build-image/:
#   rowprobe-<version>.oci.tar       localhost/rowprobe:<version>: rowprobe, rowprobe-history,
#                                    their libraries, libssl for TLS, CA certificates, zone data
#   rowprobe-push-<version>.oci.tar  localhost/rowprobe-push:<version>: curl and its libraries,
#                                    which the export job pushes to a Pushgateway with
#   IMAGE-<version>.files            what each image holds, one path a line
# and prints the two archives' paths. Neither image has a shell or a package manager; both
# run as uid/gid 10001. The same package and the same Debian packages give the same digests.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/quiet.sh
source scripts/quiet.sh
# shellcheck source=scripts/containers-env.sh
source scripts/containers-env.sh
scripts/deps.sh image
started=$(date +%s)
say() { echo "image: $* ($(($(date +%s) - started)) s)" >&2; }

[ "$(id -u)" = 0 ] || { echo "image: needs root (mmdebstrap and buildah, root mode)" >&2; exit 1; }
deb=${1:-}
[ -n "$deb" ] || deb=$(scripts/package.sh | tail -n 1)
deb=$(realpath "$deb")

uid=10001
version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# shellcheck disable=SC1091
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# Dated by the package's changelog, so that a rebuild gives the same bytes.
changed=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/rowprobe/changelog.Debian.gz |
  gzip -dc | sed -n 's/^ -- .*>  //p' | head -n 1)
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(date -u -d "$changed" +%s)

build="$root/build-image"
work="$build/work"
# The hook that shows the package file to apt inside the root bind-mounts it there, and the
# extract variant skips the hook that would unmount it: done here, before anything is removed.
unmount_package_files() {
  local mount
  awk -v dir="$1/" 'index($2, dir) == 1 {print $2}' /proc/self/mounts | sort -r |
    while IFS= read -r mount; do umount "$mount"; done
}
# Only the archives are kept: the roots and the image store (vfs: plain directories, no
# mounts) were this build's working space.
cleanup() {
  unmount_package_files "$work"
  rm -rf "$work" "$build/containers"
}
cleanup
trap cleanup EXIT
mkdir -p "$work"
containers_env "$build/containers"

# Debian's packages of this machine's release, with their dependencies, unpacked and kept
# as .deb files too (which package each kept file comes from is read from them).
extract() {
  local dir=$1
  shift
  # The root's /tmp is left as it is: a package file under /tmp is mounted there, and the
  # image takes nothing from the root's /tmp.
  quiet mmdebstrap --variant=extract --mode=root --format=directory --skip=cleanup/apt/cache \
    --skip=cleanup/tmp --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount "$@" "$codename" "$dir"
  unmount_package_files "$work"
}

# Copies PATH from the extracted root SRC into DST, following symbolic links inside SRC.
copy_in() {
  local src=$1 dst=$2 path=$3 target
  while [ -L "$src$path" ]; do
    (cd "$src" && cp -a --parents ".$path" "$dst/")
    target=$(readlink "$src$path")
    case "$target" in /*) path=$target ;; *) path=$(dirname "$path")/$target ;; esac
  done
  (cd "$src" && cp -a --parents ".$path" "$dst/")
}

# Every program or library named, with the libraries it loads, as the root's own loader
# finds them.
copy_with_libraries() {
  local src=$1 dst=$2 file lib
  shift 2
  for file in "$@"; do
    copy_in "$src" "$dst" "$file"
    chroot "$src" /lib64/ld-linux-x86-64.so.2 --list "$file" >"$work/libs" ||
      { echo "image: cannot list the libraries of $file" >&2; exit 1; }
    for lib in $(sed -n -e 's/^.*=> \(\/[^ ]*\) .*$/\1/p' -e 's/^[[:space:]]*\(\/[^ ]*\) .*$/\1/p' "$work/libs"); do
      copy_in "$src" "$dst" "$lib"
    done
  done
}

# What update-ca-certificates would make: the bundle OpenSSL's default paths lead to.
ca_bundle() {
  local src=$1 dst=$2 crt
  mkdir -p "$dst/etc/ssl/certs"
  while IFS= read -r crt; do
    sed -e '$a\' "$crt"
  done < <(find "$src/usr/share/ca-certificates" -name '*.crt' | LC_ALL=C sort) \
    >"$dst/etc/ssl/certs/ca-certificates.crt"
  # The bundle's sources count as kept, for the package credits below.
  (cd "$src" && find ./usr/share/ca-certificates -name '*.crt' | sed 's|^\.||') >"$dst.sources"
  chmod 0644 "$dst/etc/ssl/certs/ca-certificates.crt"
  (cd "$src" && cp -a --parents ./usr/lib/ssl/cert.pem ./usr/lib/ssl/certs "$dst/")
  [ "$(grep -c 'BEGIN CERTIFICATE' "$dst/etc/ssl/certs/ca-certificates.crt")" -gt 100 ] ||
    { echo "image: the CA bundle holds too few certificates" >&2; exit 1; }
}

# The image's user, the name lookups a probe makes, and for each package that left a file
# in the root its copyright and its control paragraph (in status.d, where image scanners
# look for the package versions of a root without dpkg).
finish_root() {
  local src=$1 dst=$2 pkg_deb pkg
  mkdir -p "$dst/etc" "$dst/tmp" "$dst/var/lib/dpkg/status.d"
  chmod 1777 "$dst/tmp"
  printf 'root:x:0:0:root:/root:/nonexistent\nrowprobe:x:%s:%s:Rowprobe:/probe:/nonexistent\n' \
    "$uid" "$uid" >"$dst/etc/passwd"
  printf 'root:x:0:\nrowprobe:x:%s:\n' "$uid" >"$dst/etc/group"
  printf 'passwd: files\ngroup: files\nhosts: files dns\n' >"$dst/etc/nsswitch.conf"
  { (cd "$dst" && find . ! -type d | sed 's|^\.||'); cat "$dst.sources"; } | LC_ALL=C sort >"$work/kept"
  for pkg_deb in "$src"/var/cache/apt/archives/*.deb "$deb"; do
    dpkg-deb -c "$pkg_deb" | awk '{print $6}' | sed 's|^\.||' | LC_ALL=C sort >"$work/owned"
    [ -n "$(LC_ALL=C comm -12 "$work/kept" "$work/owned" | head -n 1)" ] || continue
    pkg=$(dpkg-deb -f "$pkg_deb" Package)
    dpkg-deb -f "$pkg_deb" >"$dst/var/lib/dpkg/status.d/$pkg"
    dpkg-deb --fsys-tarfile "$pkg_deb" |
      tar -xf - -C "$dst" "./usr/share/doc/$pkg/copyright" 2>/dev/null || true
  done
}

# Commits DST as image NAME (more buildah config arguments after it), saves its OCI archive
# and its file list.
commit() {
  local dst=$1 name=$2 ctr mnt
  shift 2
  ctr=$(buildah from --quiet scratch)
  mnt=$(buildah mount "$ctr")
  cp -a "$dst/." "$mnt/"
  buildah umount "$ctr" >/dev/null
  buildah config --os linux --arch "$(dpkg --print-architecture)" --user "$uid:$uid" \
    --env PATH=/usr/bin --label org.opencontainers.image.version="$version" \
    --label org.opencontainers.image.licenses=MIT \
    --label org.opencontainers.image.created="$(date -u -d "@$SOURCE_DATE_EPOCH" +%FT%TZ)" \
    "$@" "$ctr"
  quiet buildah commit --quiet --format oci --timestamp "$SOURCE_DATE_EPOCH" --rm "$ctr" \
    "localhost/$name:$version"
  rm -f "$build/$name-$version.oci.tar"
  quiet buildah push --quiet "localhost/$name:$version" \
    "oci-archive:$build/$name-$version.oci.tar:localhost/$name:$version"
  (cd "$dst" && find . -mindepth 1 | sed 's|^\.||' | LC_ALL=C sort) >"$build/$name-$version.files"
  say "localhost/$name:$version: $(du -sb --apparent-size "$dst" | cut -f1) bytes uncompressed," \
    "archive $(stat -c %s "$build/$name-$version.oci.tar") bytes"
}

# The probe's image.
extract "$work/probe-src" --include="$deb" --include=ca-certificates,tzdata
say "root of $(ls "$work/probe-src/var/cache/apt/archives" | wc -l) Debian packages extracted"
dst="$work/probe"
mkdir -p "$dst"
copy_with_libraries "$work/probe-src" "$dst" /usr/bin/rowprobe /usr/bin/rowprobe-history \
  "/usr/lib/$multiarch/libssl.so.3" "/usr/lib/$multiarch/libcrypto.so.3"
ca_bundle "$work/probe-src" "$dst"
# Zone data for TZ=Area/City; the right/ (leap second) variants and aliases for old names
# are left out.
(cd "$work/probe-src" && cp -a --parents ./usr/share/zoneinfo "$dst/")
rm -rf "$dst/usr/share/zoneinfo/right" "$dst/usr/share/zoneinfo/posix"
mkdir -p "$dst/probe"
chown "$uid:$uid" "$dst/probe"
chmod 0750 "$dst/probe"
finish_root "$work/probe-src" "$dst"
commit "$dst" rowprobe --workingdir /probe --volume /probe --cmd /usr/bin/rowprobe \
  --label org.opencontainers.image.title=rowprobe \
  --label org.opencontainers.image.description="measure one SQL query against a MySQL or MariaDB server"

# The push image: curl alone, with the CA bundle for a Pushgateway behind https.
extract "$work/push-src" --include=curl,ca-certificates
dst="$work/push"
mkdir -p "$dst"
copy_with_libraries "$work/push-src" "$dst" /usr/bin/curl
ca_bundle "$work/push-src" "$dst"
finish_root "$work/push-src" "$dst"
commit "$dst" rowprobe-push --workingdir / --entrypoint '["/usr/bin/curl"]' --cmd --version \
  --label org.opencontainers.image.title=rowprobe-push \
  --label org.opencontainers.image.description="curl, for pushing rowprobe-history's gauges to a Pushgateway"

echo "$build/rowprobe-$version.oci.tar"
echo "$build/rowprobe-push-$version.oci.tar"
