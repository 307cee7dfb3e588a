#!/bin/sh
# Fenmar and the lookup floors on a simulated network share (`make bench-share`).
#
#   sh bench/share.sh BENCH-DIR FENMAR [--entries 2000] [--delay-us 1000]
#                     [--rounds 3] [--server-threads 64] [--scratch DIR] [--verbose 1]
#
# Generates a tree of ENTRIES entries (as `make bench` does), mounts
# fenmar_bench_share over it (a pass-through that sleeps DELAY-US in every
# metadata call, the kernel's caches off), and runs fenmar, the serial
# lookup floor and the parallel floor on it: the watch list lies outside
# the share, its path-change lines point into it. Each round runs the three
# once, in an order that rotates, on a fresh copy of the list; the medians
# of the times and of their ratios within a round are printed. The share is
# unmounted and the scratch tree removed at the end, also on failure.
#
# Needs /dev/fuse, libfuse3 (for fenmar_bench_share) and fusermount3.
set -u

say() { printf '%s\n' "bench-share: $*" >&2; }
if [ $# -lt 2 ]; then
    say "usage: share.sh BENCH-DIR FENMAR [--entries N] [--delay-us U] [--rounds R] [--server-threads T] [--scratch DIR] [--verbose 1]"
    exit 2
fi
bench=$1
fenmar=$2
shift 2
entries=2000
delay=1000
rounds=3
serverThreads=64
scratchParent=${TMPDIR:-/tmp}
verbose=0
while [ $# -ge 2 ]; do
    case $1 in
    --entries) entries=$2 ;;
    --delay-us) delay=$2 ;;
    --rounds) rounds=$2 ;;
    --server-threads) serverThreads=$2 ;;
    --scratch) scratchParent=$2 ;;
    --verbose) verbose=$2 ;;
    *) say "unknown option $1"; exit 2 ;;
    esac
    shift 2
done
if [ $# -ne 0 ]; then say "option $1 needs a value"; exit 2; fi

case $bench in /*) ;; *) bench=$(pwd)/$bench ;; esac
case $fenmar in /*) ;; *) fenmar=$(pwd)/$fenmar ;; esac
for tool in fenmar_bench_generate fenmar_bench_spawn fenmar_lookup_floor fenmar_par_floor; do
    if [ ! -x "$bench/$tool" ]; then say "$bench/$tool is missing: run make build first"; exit 2; fi
done
if [ ! -x "$bench/fenmar_bench_share" ]; then
    say "the simulated share needs libfuse3, which the build did not find."
    say "install it (Debian: apt-get install libfuse3-dev fuse3 pkg-config) and run make bench-share again."
    exit 2
fi
if ! command -v fusermount3 >/dev/null 2>&1; then
    say "fusermount3 is missing (Debian: apt-get install fuse3)."
    exit 2
fi
if [ ! -c /dev/fuse ]; then
    say "/dev/fuse is missing: this machine cannot mount FUSE file systems (try modprobe fuse; a container needs --device /dev/fuse)."
    exit 2
fi

scratch=$(mktemp -d "$scratchParent/fenmar-share-XXXXXX") || { say "cannot make a scratch directory in $scratchParent"; exit 2; }
share=$scratch/share
mounted=0
cleanup() {
    if [ "$mounted" = 1 ]; then
        if ! fusermount3 -u "$share" 2>/dev/null && ! umount "$share" 2>/dev/null; then
            say "could not unmount $share; left $scratch in place"
            return
        fi
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mkdir "$scratch/src" "$share" "$scratch/work" || exit 2
"$bench/fenmar_bench_generate" "$scratch/src" "$entries" "$share" || { say "cannot generate the data set"; exit 2; }
if ! "$bench/fenmar_bench_share" "$scratch/src" "$share" "--delay-us=$delay" -o "max_threads=$serverThreads"; then
    say "cannot mount the simulated share at $share (FUSE mounts may not be allowed here)."
    exit 2
fi
mounted=1
if ! grep -q " $share fuse" /proc/mounts ||
   [ "$(wc -c < "$share/pristine.cfg")" != "$(wc -c < "$scratch/src/pristine.cfg")" ]; then
    say "the simulated share at $share does not show the data set."
    exit 2
fi

base=$share/watched/d0
names="fenmar lookup par"
programFor() {
    case $1 in
    fenmar) printf '%s' "$fenmar" ;;
    lookup) printf '%s' "$bench/fenmar_lookup_floor" ;;
    par) printf '%s' "$bench/fenmar_par_floor" ;;
    esac
}

# One line per round: fenmar, lookup and parallel floor seconds.
times=$scratch/times
: > "$times"
round=0
while [ "$round" -lt "$rounds" ]; do
    order=$(echo $names $names | cut -d' ' -f$((round % 3 + 1))-$((round % 3 + 3)))
    for name in $order; do
        cp "$scratch/src/pristine.cfg" "$scratch/work/fenmar.cfg" || exit 2
        result=$("$bench/fenmar_bench_spawn" "$scratch/work" "console-$name.out" "$(programFor "$name")" "$base") ||
            { say "cannot run $name"; exit 2; }
        set -- $result
        if [ "$3" != 1 ]; then say "$name ended with $3 (1 expected: the list has missing files)"; exit 2; fi
        if [ "$name" = fenmar ]; then
            looked=$(grep -c '^Looking for ' "$scratch/work/console-fenmar.out")
            if [ "$looked" != "$entries" ]; then say "fenmar looked for $looked files, not $entries"; exit 2; fi
        fi
        eval "seconds_$name=\$(awk -v n=\"\$1\" 'BEGIN { printf \"%.6f\", n / 1e9 }')"
    done
    echo "$seconds_fenmar $seconds_lookup $seconds_par" >> "$times"
    if [ "$verbose" = 1 ]; then
        echo "  round $round: fenmar ${seconds_fenmar}s  lookup ${seconds_lookup}s  par ${seconds_par}s"
    fi
    round=$((round + 1))
done

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
column() { awk "{ print $1 }" "$times" | median; }
fenmarToLookup=$(column '$1 / $2')
fenmarToPar=$(column '$1 / $3')
parToLookup=$(column '$3 / $2')

echo "Simulated share: $entries entries, $delay us per metadata call, $rounds rounds"
printf '%13s %10s %10s %9s %9s %9s\n' fenmar/lookup fenmar/par par/lookup fenmar lookup par
printf '%13.3f %10.3f %10.3f %8.2fs %8.2fs %8.2fs\n' "$fenmarToLookup" "$fenmarToPar" "$parToLookup" \
    "$(column '$1')" "$(column '$2')" "$(column '$3')"
echo
verdict=$(awk -v r="$fenmarToLookup" 'BEGIN { print (r <= 0.06 ? "met" : "NOT MET") }')
milliseconds=$(awk -v d="$delay" 'BEGIN { printf "%g", d / 1000 }')
printf "Simulated share, %s ms per metadata call, %s entries: Fenmar at most 0.06x the serial lookup floor: %.3f: %s\n" \
    "$milliseconds" "$entries" "$fenmarToLookup" "$verdict"
