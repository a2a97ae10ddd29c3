# shellcheck shell=bash
# Sourced by scripts/image.sh and the image test: `containers_env DIR` points podman and
# buildah at a configuration and an image store of their own in DIR, so neither touches the
# machine's store nor asks any registry (short names resolve nowhere, images are named
# localhost/...). runc with cgroupfs, since Debian's crun refuses cgroups mounted in hybrid
# mode; limits within the sandbox's hard ones (podman's defaults exceed them); vfs storage,
# which leaves no mount behind when a run is cut short.
containers_env() {
  local dir=$1
  mkdir -p "$dir"
  cat >"$dir/containers.conf" <<'CONF'
[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "file"
[containers]
default_ulimits = ["nofile=1024:1024", "nproc=4096:4096"]
CONF
  cat >"$dir/storage.conf" <<CONF
[storage]
driver = "vfs"
graphroot = "$dir/storage"
runroot = "$dir/run"
CONF
  : >"$dir/registries.conf"
  export CONTAINERS_CONF="$dir/containers.conf" CONTAINERS_STORAGE_CONF="$dir/storage.conf"
  export CONTAINERS_REGISTRIES_CONF="$dir/registries.conf"
}
