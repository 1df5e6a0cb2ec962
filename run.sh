#!/usr/bin/env bash
# ./run.sh [game] [args]: installs what is missing, builds Release and starts a program
# (the test game by default). With no args the program opens its window; without a
# display it runs under a virtual one.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
eng_install_deps

game=testgame
if [ $# -gt 0 ] && [[ "$1" =~ ^[a-z0-9_]+$ ]] && [ -f "games/$1/CMakeLists.txt" ]; then
  game=$1
  shift
fi

# A build folder of its own, without tests or benchmarks (their packages are not needed).
build=${ENG_BUILD_DIR:-build/run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENG_TESTS=OFF -DENG_BENCH=OFF >/dev/null
cmake --build "$build" --target "$game" -j "${ENG_JOBS:-$(nproc)}"
exe="$build/games/$game/$game"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  eng_install_missing xvfb xauth
  exec xvfb-run -a "$exe" "$@"
fi
exec "$exe" "$@"
