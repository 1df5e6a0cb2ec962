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
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $missing
  fi
}

eng_install_deps() {
  # libgl-dev: the renderer includes the GL headers itself (not only through SDL).
  local pkgs="libsdl2-dev libgl-dev zlib1g-dev libimgui-dev libstb-dev pkgconf cmake ninja-build g++"
  if [ "${1:-}" = test ]; then
    pkgs="$pkgs clang libclang-rt-14-dev libgtest-dev libbenchmark-dev xvfb xauth libgl1-mesa-dri python3 unzip sox iproute2"
  fi
  eng_install_missing $pkgs
}
