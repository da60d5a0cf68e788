# Sourced by scripts/test-kernel and scripts/test-system, which boot
# Debian's kernels in QEMU: this machine's QEMU and console, the emulation,
# Debian's kernel package and its .deb, fetched once for both into
# build/kernel/debs/. Expects $build and say().

SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo  # only to refresh this machine's own package lists
# This machine's architecture: its kernel package, and the QEMU that runs it.
arch=$(dpkg --print-architecture)
case $arch in
  amd64) qemu=(qemu-system-x86_64) tty=ttyS0 ;;
  arm64) qemu=(qemu-system-aarch64 -machine virt -cpu max) tty=ttyAMA0 ;;
  *) say "no QEMU set-up for $arch" >&2; exit 1 ;;
esac
# Software emulation by default: a /dev/kvm can be present and still stall
# the guest (nested virtualisation); ZELKOR_KVM=1 asks for KVM where it works.
accel=(-accel tcg)
[ "${ZELKOR_KVM:-0}" = 1 ] && [ -e /dev/kvm ] && accel=(-accel kvm -accel tcg)

# The current kernel package's name, or nothing when the lists lack it.
kernel_package() {  # apt options...
  apt-cache "$@" depends "linux-image-$arch" 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}

# Refreshes the package lists: this machine's own, or with apt options
# another suite's. Takes as long as the archive does.
refresh_lists() {  # apt options...
  if [ $# -eq 0 ]; then $SUDO apt-get update -qq; else apt-get "$@" update -qq; fi
}

# Prints the path of the package's .deb, downloaded once into
# build/kernel/debs/ for both tests; fails when the archive does not have it
# (stale lists: refresh them and ask for the package they name then).
kernel_deb() {  # package, apt options...
  local package=$1 dir=$build/kernel/debs deb
  shift
  deb=$(ls "$dir/${package}_"*.deb 2>/dev/null | head -n1 || true)
  if [ -z "$deb" ]; then
    local partial=$dir/partial-$package
    rm -rf "$partial"
    mkdir -p "$partial"
    chmod 777 "$partial"  # apt's download user writes here
    (cd "$partial" && apt-get "$@" download -q "$package" 2>&1 |
      grep -v '^W: Download is performed unsandboxed' || true) >&2
    deb=$(ls "$partial/${package}_"*.deb 2>/dev/null | head -n1 || true)
    [ -n "$deb" ] || { rm -rf "$partial"; return 1; }
    mv "$deb" "$dir/"
    rm -rf "$partial"
    deb=$dir/$(basename "$deb")
    touch "$deb"  # apt gives it the archive's date
    # Kernels of a month ago are long replaced.
    find "$dir" -maxdepth 1 -name '*.deb' -mtime +30 -delete
  fi
  echo "$deb"
}
