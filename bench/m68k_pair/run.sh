#!/usr/bin/env bash
# Times the translated CRC-32 bit loop and block copy (m68k_pair) against the same
# routines assembled for the 68020 and run under qemu-m68k, each as a whole process,
# and prints the ratio qemu time / our time. Both sides must write the same result. Each
# side runs ROUNDS times, in turn with the other, and its best time counts: this machine's
# speed moves from one second to the next, and the best of a few is the run least held up.
#   bench/m68k_pair/run.sh [build-dir] [crc-passes] [copy-passes] [rounds]
# binutils-m68k-linux-gnu and qemu-user are installed here when missing (apt-get): they
# are tools of this benchmark only.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
crc_passes="${2:-100}"
copy_passes="${3:-20000}"
rounds="${4:-5}"
native="$build/bench/m68k_pair/m68k_pair"
[[ -x "$native" ]] || { echo "missing $native: build the target m68k_pair first" >&2; exit 1; }

need=()
command -v m68k-linux-gnu-as >/dev/null || need+=(binutils-m68k-linux-gnu)
command -v qemu-m68k >/dev/null || need+=(qemu-user)
if ((${#need[@]})); then
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Seconds of one run of "$@" (output to $work/out).
seconds() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >"$work/out"
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l
}

for test in crc copy; do
    passes=$crc_passes
    [[ $test == copy ]] && passes=$copy_passes
    m68k-linux-gnu-as -m68020 -I "$here" --defsym PASSES="$passes" -o "$work/$test.o" "$here/$test.s"
    m68k-linux-gnu-ld -o "$work/$test" "$work/$test.o"
    ours=""
    qemu=""
    for ((r = 0; r < rounds; r++)); do
        t=$(seconds "$native" "$test" "$passes")
        [[ -z $ours ]] || (($(echo "$t < $ours" | bc -l))) && ours=$t
        cp "$work/out" "$work/ours.bin"
        t=$(seconds qemu-m68k "$work/$test")
        [[ -z $qemu ]] || (($(echo "$t < $qemu" | bc -l))) && qemu=$t
        if ! cmp -s "$work/out" "$work/ours.bin"; then
            echo "$test: results differ (ours $(od -An -tx1 "$work/ours.bin"), qemu $(od -An -tx1 "$work/out"))" >&2
            exit 1
        fi
    done
    printf '%-5s passes %-6s result %s  best of %d: ours %.3f s  qemu-m68k %.3f s  ratio qemu/ours %.2f\n' \
        "$test" "$passes" "$(od -An -tx1 "$work/out" | tr -d ' ')" "$rounds" "$ours" "$qemu" "$(echo "$qemu / $ours" | bc -l)"
done
