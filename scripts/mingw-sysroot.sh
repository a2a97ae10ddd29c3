#!/usr/bin/env bash
# Builds, or restores from the machine's cache, the static 64-bit Windows libraries the
# program and its tests link: libyaml, libsodium, libdeflate, libmd, GoogleTest and OpenSSL, each
# cross-built with mingw-w64 from Debian's own source package. Prints the sysroot's path.
#
# The cache lives outside the repository and is keyed by the source package versions the
# mirror lists, the cross compiler's version and this recipe's revision, so a new security
# update of any library, or a changed recipe, builds a fresh sysroot; a cached one needs no
# download. Each library's Debian copyright file goes along into share/licenses.
set -euo pipefail

recipe=3  # raise when a build step below changes
cache_root=${ROWPROBE_MINGW_CACHE:-/var/cache/rowprobe-mingw}
host=x86_64-w64-mingw32
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
packages=(libyaml libsodium libdeflate libmd googletest openssl)

log() { echo "mingw-sysroot: $*" >&2; }

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A private apt state that knows the deb-src twins of the machine's own apt sources, so
# the machine's apt configuration is left untouched.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
shopt -s nullglob
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f"
done >"$apt_dir/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
  # deb822 stanzas: keep those of type deb and turn them into deb-src stanzas.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print }' "$f"
done >"$apt_dir/src.sources"
shopt -u nullglob
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root")
mkdir -p "$apt_dir/parts"
[ -s "$apt_dir/src.sources" ] && cp "$apt_dir/src.sources" "$apt_dir/parts/src.sources"
log "reading the source package lists"
apt-get "${apt_opts[@]}" -qq update >"$work/apt-update.log" 2>&1 || {
  cat "$work/apt-update.log" >&2
  exit 1
}

# Every version the mirror lists for a source package, newest first by Debian's ordering.
versions_of() {
  local listed sorted=() v i
  listed=$(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null |
    awk -v p="$1" '/^Package: / { cur = $2 } /^Version: / && cur == p { print $2 }' | sort -u)
  for v in $listed; do
    i=${#sorted[@]}
    sorted+=("$v")
    while [ "$i" -gt 0 ] && dpkg --compare-versions "$v" gt "${sorted[$((i - 1))]}"; do
      sorted[$i]=${sorted[$((i - 1))]}
      i=$((i - 1))
      sorted[$i]=$v
    done
  done
  printf '%s\n' "${sorted[@]}"
}

declare -A listed
compiler=$($host-gcc-posix -dumpversion)
key_text="recipe=$recipe gcc=$compiler"
for p in "${packages[@]}"; do
  listed[$p]=$(versions_of "$p" | tr '\n' ' ')
  if [ -z "${listed[$p]// /}" ]; then
    log "the mirror lists no source of $p"
    exit 1
  fi
  key_text+=" $p=${listed[$p]% }"
done
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
sysroot="$cache_root/$key"
if [ -f "$sysroot/.complete" ]; then
  log "cached sysroot $sysroot ($(cat "$sysroot/.versions"))"
  echo "$sysroot"
  exit 0
fi

exec 9>"$cache_root/$key.lock"
flock 9
if [ -f "$sysroot/.complete" ]; then
  echo "$sysroot"
  exit 0
fi

# The newest version whose source files the mirror still serves.
declare -A version dsc
for p in "${packages[@]}"; do
  mkdir -p "$work/src/$p"
  for v in ${listed[$p]}; do
    if (cd "$work/src/$p" && apt-get "${apt_opts[@]}" -qq source --download-only "$p=$v" \
      >"$work/src-$p.log" 2>&1); then
      version[$p]=$v
      dsc[$p]=$(ls "$work/src/$p"/*.dsc)
      break
    fi
    log "source of $p $v does not download; trying an older one"
    rm -f "$work/src/$p"/*
  done
  if [ -z "${version[$p]:-}" ]; then
    log "no source version of $p could be downloaded"
    exit 1
  fi
done
built_text="recipe=$recipe gcc=$compiler"
for p in "${packages[@]}"; do built_text+=" $p=${version[$p]}"; done

log "building $sysroot ($built_text)"
# Installed straight into its final place, since the libraries' pkg-config files name
# their prefix; only the marker written last makes the directory count as a sysroot.
rm -rf "$sysroot"
stage="$sysroot"
mkdir -p "$stage"

for p in "${packages[@]}"; do
  (cd "$work/src/$p" && dpkg-source --no-check -x "$(basename "${dsc[$p]}")" tree \
    >"$work/unpack-$p.log" 2>&1) || {
    cat "$work/unpack-$p.log" >&2
    exit 1
  }
done

export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"
toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64.cmake"
cmake_lib() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF "$@"
  ninja -C "$build" -j "$jobs" install
}

build_libyaml() {
  cd "$work/src/libyaml/tree"
  [ -x configure ] || autoreconf -fi
  ./configure --host=$host --prefix="$stage" --disable-shared --enable-static \
    CFLAGS="-O2 -DYAML_DECLARE_STATIC"
  make -j "$jobs" install
}

build_libsodium() {
  cd "$work/src/libsodium/tree"
  autoreconf -fi
  ./configure --host=$host --prefix="$stage" --disable-shared --enable-static \
    --disable-dependency-tracking --disable-pie
  make -j "$jobs" install
}

# Older releases have no CMake build and their Makefile names the Windows archive its own
# way; the library is a flat set of C files, so it is compiled here directly.
build_libmd() {
  cd "$work/src/libmd/tree"
  [ -x configure ] || autoreconf -fi
  ./configure --host=$host --prefix="$stage" --disable-shared --enable-static
  make -j "$jobs" -C src install
  make -j "$jobs" -C include install
  make install-pkgconfigDATA 2>/dev/null || make -C src install-pkgconfigDATA
}

build_libdeflate() {
  cd "$work/src/libdeflate/tree"
  local objs=() f o
  for f in lib/*.c lib/*/*.c; do
    o="$work/build-libdeflate/$(echo "$f" | tr / _).o"
    mkdir -p "$work/build-libdeflate"
    "$CC" -O2 -I. -c "$f" -o "$o" &
    objs+=("$o")
  done
  wait
  mkdir -p "$stage/lib/pkgconfig" "$stage/include"
  "$AR" rcs "$stage/lib/libdeflate.a" "${objs[@]}"
  cp libdeflate.h "$stage/include/"
  printf '%s\n' "prefix=$stage" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' \
    'Name: libdeflate' 'Description: DEFLATE, zlib and gzip compression' \
    "Version: ${version[libdeflate]%%-*}" 'Libs: -L${libdir} -ldeflate' 'Cflags: -I${includedir}' \
    >"$stage/lib/pkgconfig/libdeflate.pc"
}

build_googletest() {
  cmake_lib "$work/src/googletest/tree" "$work/build-googletest" -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF
}

build_openssl() {
  cd "$work/src/openssl/tree"
  # The prefix names the binutils; the compiler is the POSIX-threads one like ours.
  env -u CC -u CXX -u AR -u RANLIB ./Configure mingw64 --cross-compile-prefix=$host- \
    CC=gcc-posix CXX=g++-posix \
    no-shared no-tests no-module no-legacy no-engine \
    --prefix="$stage" --libdir=lib --openssldir="$stage/ssl"
  make -j "$jobs" build_libs
  make install_dev
}

# The five builds are independent; they run side by side and each logs to its own file.
pids=()
for p in "${packages[@]}"; do
  ("build_$p") >"$work/build-$p.log" 2>&1 &
  pids+=("$!")
done
failed=0
for i in "${!packages[@]}"; do
  if ! wait "${pids[$i]}"; then
    log "building ${packages[$i]} failed:"
    tail -n 40 "$work/build-${packages[$i]}.log" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1

for p in "${packages[@]}"; do
  mkdir -p "$stage/share/licenses/$p"
  cp "$work/src/$p/tree/debian/copyright" "$stage/share/licenses/$p/copyright"
done
printf '%s\n' "$built_text" >"$stage/.versions"
touch "$stage/.complete"
log "sysroot ready: $sysroot"
echo "$sysroot"
