#!/usr/bin/env bash
# Installs what is missing, builds Release and runs every test, then runs the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests that run
# no guest context under ThreadSanitizer, then the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
eng_install_deps test

jobs=$(nproc)
fuzz_seconds=${ENG_FUZZ_SECONDS:-60}

echo "== Release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
echo "== Release tests"
(cd build/release && ctest --output-on-failure -j "$jobs" --timeout 300)

echo "== Sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENG_SANITIZE=ON -DENG_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
echo "== Sanitizer tests (unit)"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" -L unit --timeout 300)

echo "== ThreadSanitizer build (tests labelled tsan: no guest contexts)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENG_TSAN=ON -DENG_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target eng_tsan_tests
echo "== ThreadSanitizer tests"
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
   ctest --output-on-failure -j "$jobs" -L tsan --timeout 300)

echo "== Fuzz targets (${fuzz_seconds} s each)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DENG_FUZZ=ON -DENG_TESTS=OFF -DENG_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target eng_fuzz_targets
pids=()
for f in $(find build/fuzz/fuzz -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort); do
  name=$(basename "$f")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  # Seeds: committed ones and those a target's build step generated.
  for s in fuzz/*/seeds/"$name" build/fuzz/seeds/"$name"; do
    [ -d "$s" ] && cp -r "$s"/. "$corpus"/
  done
  # Each target runs in a scratch folder of its own; a crashing input is kept beside its log.
  work=$(mktemp -d)
  (cd "$work" && "$OLDPWD/$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$OLDPWD/build/fuzz/$name-" \
      "$OLDPWD/$corpus" >"$OLDPWD/build/fuzz/$name.log" 2>&1; echo $? >"$OLDPWD/build/fuzz/$name.rc"; \
      cd / && rm -rf "$work") &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
fail=0
for rc in build/fuzz/*.rc; do
  [ -e "$rc" ] || continue
  name=$(basename "$rc" .rc)
  if [ "$(cat "$rc")" != 0 ]; then
    echo "fuzz target $name found a problem:"; tail -40 "build/fuzz/$name.log"; fail=1
  else
    echo "fuzz target $name: $(grep -E '^Done|^#[0-9]+ *DONE' "build/fuzz/$name.log" | tail -1)"
  fi
  rm -f "$rc"
done
[ "$fail" = 0 ] || exit 1
echo "all test stages passed"
