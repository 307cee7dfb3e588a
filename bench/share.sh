#!/bin/sh
# Fenmar and the lookup floors on a simulated network share (`make bench-share`).
#
#   sh bench/share.sh BENCH-DIR FENMAR [--entries 2000] [--delay-us 1000]
#                     [--rounds 3] [--server-threads 64] [--wildcard-files 20000]
#                     [--scratch DIR] [--verbose 1]
#
# Generates a tree of ENTRIES entries (as `make bench` does) and the
# wildcard case's directory of WILDCARD-FILES files (0 leaves it out),
# mounts fenmar_bench_share over them (a pass-through that sleeps DELAY-US
# in every metadata call, the kernel's caches off, SERVER-THREADS calls
# served at once), and runs on it, the watch lists lying outside the share
# and their path-change lines pointing into it:
#   - fenmar, the serial lookup floor, the parallel floor and fenmar's dry
#     run on the ENTRIES list; the dry run must leave the working
#     directory as it found it;
#   - fenmar on 100 wildcard entries of one directory, fenmar on one of
#     them, and the serial lookup floor on the 100 (one stat each).
# Each round runs each group once, in an order that rotates, on a fresh
# copy of the list; the medians of the times and of their ratios within a
# round are printed, and the calls each program made on the share in the
# last round (read from the server's .calls). The share is unmounted and
# the scratch tree removed at the end, also on failure.
#
# Needs /dev/fuse, libfuse3 (for fenmar_bench_share) and fusermount3.
set -u

say() { printf '%s\n' "bench-share: $*" >&2; }
if [ $# -lt 2 ]; then
    say "usage: share.sh BENCH-DIR FENMAR [--entries N] [--delay-us U] [--rounds R] [--server-threads T] [--wildcard-files F] [--scratch DIR] [--verbose 1]"
    exit 2
fi
bench=$1
fenmar=$2
shift 2
entries=2000
delay=1000
rounds=3
serverThreads=64
wildcardFiles=20000
scratchParent=${TMPDIR:-/tmp}
verbose=0
while [ $# -ge 2 ]; do
    case $1 in
    --entries) entries=$2 ;;
    --delay-us) delay=$2 ;;
    --rounds) rounds=$2 ;;
    --server-threads) serverThreads=$2 ;;
    --wildcard-files) wildcardFiles=$2 ;;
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

work=$scratch/work
mkdir "$scratch/src" "$share" "$work" || exit 2
"$bench/fenmar_bench_generate" "$scratch/src" "$entries" "$share" || { say "cannot generate the data set"; exit 2; }
if [ "$wildcardFiles" -gt 0 ]; then
    "$bench/fenmar_bench_generate" --wildcards "$scratch/src" "$wildcardFiles" "$share" ||
        { say "cannot generate the wildcard case"; exit 2; }
fi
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

# The server's count of calls so far: "TOTAL OPENDIR".
calls() {
    awk '{ total += $2 } $1 == "opendir" { opendir = $2 } END { print total + 0, opendir + 0 }' "$share/.calls"
}

# run NAME LIST EXPECTED PROGRAM ARG...: one run on a fresh copy of LIST in
# the working directory, its console in console-NAME.out; sets
# seconds_NAME, and calls_NAME and opendir_NAME (what it asked of the
# share). A dry run must leave the working directory as it found it: the
# report of an earlier run waits outside meanwhile.
run() {
    name=$1 list=$2 expected=$3
    shift 3
    cp "$list" "$work/fenmar.cfg" || exit 2
    dry=0
    if [ "$1" = "$fenmar" ] && [ "${2-}" = --dry-run ]; then dry=1; fi
    if [ "$dry" = 1 ] && [ -e "$work/fmreport.txt" ]; then mv "$work/fmreport.txt" "$scratch/fmreport.aside" || exit 2; fi
    set -- $(calls) "$@"
    before=$1 beforeOpendir=$2
    shift 2
    result=$("$bench/fenmar_bench_spawn" "$work" "console-$name.out" "$@") || { say "cannot run $name"; exit 2; }
    set -- $(calls) $result
    eval "calls_$name=\$((\$1 - before)) opendir_$name=\$((\$2 - beforeOpendir))"
    if [ "$5" != "$expected" ]; then say "$name ended with $5 ($expected expected)"; exit 2; fi
    eval "seconds_$name=\$(awk -v n=\"\$3\" 'BEGIN { printf \"%.6f\", n / 1e9 }')"
    if [ "$dry" = 1 ]; then
        left=$(cd "$work" && ls -A | grep -v -x -e fenmar.cfg -e 'console-.*\.out')
        if [ -n "$left" ]; then say "the dry run left $left in the working directory"; exit 2; fi
        if ! cmp -s "$list" "$work/fenmar.cfg"; then say "the dry run changed fenmar.cfg"; exit 2; fi
        if [ -e "$scratch/fmreport.aside" ]; then mv "$scratch/fmreport.aside" "$work/fmreport.txt" || exit 2; fi
    fi
}

# The ENTRIES list: one line per round of fenmar, lookup floor, parallel
# floor and dry run seconds. Each run must have looked for every entry.
base=$share/watched/d0
names="fenmar lookup par dry"
runNamed() {
    case $1 in
    fenmar) run fenmar "$scratch/src/pristine.cfg" 1 "$fenmar" "$base" ;;
    lookup) run lookup "$scratch/src/pristine.cfg" 1 "$bench/fenmar_lookup_floor" "$base" ;;
    par) run par "$scratch/src/pristine.cfg" 1 "$bench/fenmar_par_floor" "$base" ;;
    dry) run dry "$scratch/src/pristine.cfg" 1 "$fenmar" --dry-run "$base" ;;
    wild100) run wild100 "$scratch/src/wild100.cfg" 1 "$fenmar" "$share/many" ;;
    wild1) run wild1 "$scratch/src/wild1.cfg" 0 "$fenmar" "$share/many" ;;
    wildlookup) run wildlookup "$scratch/src/wild100.cfg" 1 "$bench/fenmar_lookup_floor" "$share/many" ;;
    esac
    case $1 in
    fenmar | dry)
        looked=$(grep -c '^Looking for ' "$work/console-$1.out")
        if [ "$looked" != "$entries" ]; then say "$1 looked for $looked files, not $entries"; exit 2; fi
        ;;
    esac
}

# rounds GROUP FILE NAME...: ROUNDS rounds of the named runs, in an order
# that rotates, one line of their seconds per round in FILE.
rounds() {
    group=$1 file=$2
    shift 2
    count=$#
    cycle="$* $*"
    : > "$file"
    round=0
    while [ "$round" -lt "$rounds" ]; do
        order=$(echo $cycle | cut -d' ' -f$((round % count + 1))-$((round % count + count)))
        for name in $order; do runNamed "$name"; done
        line=
        for name in "$@"; do eval "line=\"\$line \$seconds_$name\""; done
        echo "$line" >> "$file"
        if [ "$verbose" = 1 ]; then
            echo "  $group round $round:$(for name in "$@"; do eval "printf ' %s %ss' $name \$seconds_$name"; done)"
        fi
        round=$((round + 1))
    done
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
column() { awk "{ print $2 }" "$1" | median; }
verdict() { awk -v r="$1" -v most="$2" 'BEGIN { print (r <= most ? "met" : "NOT MET") }'; }
milliseconds=$(awk -v d="$delay" 'BEGIN { printf "%g", d / 1000 }')

times=$scratch/times
rounds entries "$times" $names
fenmarToLookup=$(column "$times" '$1 / $2')
fenmarToPar=$(column "$times" '$1 / $3')
parToLookup=$(column "$times" '$3 / $2')
dryToFenmar=$(column "$times" '$4 / $1')

echo "Simulated share: $entries entries, $delay us per metadata call, $serverThreads server threads, $rounds rounds"
printf '%13s %10s %10s %10s %9s %9s %9s %9s\n' fenmar/lookup fenmar/par par/lookup dry/fenmar fenmar lookup par dry
printf '%13.3f %10.3f %10.3f %10.3f %8.2fs %8.2fs %8.2fs %8.2fs\n' "$fenmarToLookup" "$fenmarToPar" "$parToLookup" \
    "$dryToFenmar" "$(column "$times" '$1')" "$(column "$times" '$2')" "$(column "$times" '$3')" "$(column "$times" '$4')"
echo "calls on the share per run (opendir among them): fenmar $calls_fenmar ($opendir_fenmar), lookup $calls_lookup" \
    "($opendir_lookup), par $calls_par ($opendir_par), dry $calls_dry ($opendir_dry)"

if [ "$wildcardFiles" -gt 0 ]; then
    wildTimes=$scratch/wild-times
    rounds wildcards "$wildTimes" wild100 wild1 wildlookup
    wildToOne=$(column "$wildTimes" '$1 / $2')
    wildToLookup=$(column "$wildTimes" '$1 / $3')
    echo
    echo "Simulated share: 100 wildcard entries in one directory of $wildcardFiles files, $rounds rounds"
    printf '%13s %13s %9s %9s %9s\n' "100/1 entry" "100/lookup" "100" "1 entry" "lookup"
    printf '%13.3f %13.3f %8.2fs %8.2fs %8.2fs\n' "$wildToOne" "$wildToLookup" "$(column "$wildTimes" '$1')" \
        "$(column "$wildTimes" '$2')" "$(column "$wildTimes" '$3')"
    echo "calls on the share per run (opendir among them): 100 entries $calls_wild100 ($opendir_wild100)," \
        "1 entry $calls_wild1 ($opendir_wild1), lookup $calls_wildlookup ($opendir_wildlookup)"
fi

echo
printf "Simulated share, %s ms per metadata call, %s entries: Fenmar at most 0.04x the serial lookup floor: %.3f: %s\n" \
    "$milliseconds" "$entries" "$fenmarToLookup" "$(verdict "$fenmarToLookup" 0.04)"
printf "Simulated share, %s ms per metadata call, %s entries: the dry run at most 1.5x the run: %.3f: %s\n" \
    "$milliseconds" "$entries" "$dryToFenmar" "$(verdict "$dryToFenmar" 1.5)"
if [ "$wildcardFiles" -gt 0 ]; then
    printf "Simulated share, %s ms per metadata call, 100 wildcard entries in one directory of %s files: %.3f x the time of one, at most 3x: %s\n" \
        "$milliseconds" "$wildcardFiles" "$wildToOne" "$(verdict "$wildToOne" 3)"
fi
