# Installs the Debian packages the build (and, with "test", the tests) need.
# Sourced by run.sh and test.sh.

# eng_install_missing PKG...: installs those of the packages that are not installed.
eng_install_missing() {
  local missing=""
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $p"
    fi
  done
  if [ -n "$missing" ]; then
    echo "installing:$missing"
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    # A fresh machine may still be running its own apt jobs: wait for the lock, and try
    # again after a failed download. The variable goes through env so sudo keeps it.
    local apt="$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -q"
    local try
    for try in 1 2 3; do
      if $apt update && $apt install -y $missing; then
        return 0
      fi
      echo "apt-get failed (attempt $try of 3)"
      sleep 10
    done
    echo "could not install:$missing" >&2
    return 1
  fi
}

eng_install_deps() {
  # libgl-dev: the renderer includes the GL headers itself (not only through SDL).
  # zip: the build zips the MIPS test game's ROM folder.
  # libxi-dev: the light guns' XInput2 source; libxtst-dev: its test under Xvfb (the tests
  # are configured with every build).
  local pkgs="libsdl2-dev libgl-dev zlib1g-dev libimgui-dev libstb-dev pkgconf cmake ninja-build g++ zip libxi-dev libxtst-dev"
  if [ "${1:-}" = test ]; then
    pkgs="$pkgs clang libclang-rt-14-dev libgtest-dev libbenchmark-dev xvfb xauth libgl1-mesa-dri python3 zip unzip sox iproute2 imagemagick xdotool"
  fi
  eng_install_missing $pkgs
}
