#!/bin/sh
# Fenmar and the lookup floors on a simulated network share (`make bench-share`).
#
#   sh bench/share.sh BENCH-DIR FENMAR [--entries 2000] [--delay-us 1000]
#                     [--rounds 3] [--server-threads 64] [--wildcard-files 20000]
#                     [--scratch DIR] [--verbose 1] [--dont-sync 0|1]
#
# Generates a tree of ENTRIES entries (as `make bench` does) and the
# wildcard case's directory of WILDCARD-FILES files (0 leaves it out),
# mounts fenmar_bench_share over them (a pass-through that sleeps DELAY-US
# in every metadata call, the kernel's caches off, SERVER-THREADS calls
# served at once), and a second one over the same tree that takes lookups
# in one directory side by side (the first, like many servers, is sent
# them one at a time), and runs on them, the watch lists lying outside the
# shares and their path-change lines pointing into them:
#   - fenmar, the serial lookup floor, the parallel floor and fenmar's dry
#     run on the ENTRIES list; the dry run must leave the working
#     directory as it found it;
#   - fenmar and the parallel floor on the same list on the second share,
#     and the I/O floor and the parallel floor on it on the local disk
#     (the source tree itself), for the bound below;
#   - fenmar_dont_sync (a build of this tree for the benchmark alone that
#     looks up with AT_STATX_DONT_SYNC everywhere, which the program does
#     only on local file systems, where it changes nothing) once more on
#     the first share, for its calls beside fenmar's (--dont-sync 0 leaves
#     it out);
#   - fenmar on 100 wildcard entries of one directory, fenmar on one of
#     them, and the serial lookup floor on the 100 (one stat each).
# Each round runs each group once, in an order that rotates, on a fresh
# copy of the list; the medians of the times and of their ratios within a
# round are printed, and the calls each program made on the share in the
# last round (read from the server's .calls), by kind.
#
# The bound: the calls no program can do without (one LOOKUP per entry,
# one GETATTR per file found, one LOOKUP per path component below the
# mount of each distinct directory the entries are looked up in, to open
# it once), from the list as the I/O floor looks it up on the local disk,
# times the mean time of a call (the serial lookup floor's time over its
# calls, in the same round), over the server's threads, plus the local
# cost of the same list (the larger of the I/O floor's and the parallel
# floor's times on the local disk). The share is unmounted and the scratch
# tree removed at the end, also on failure.
#
# Needs /dev/fuse, libfuse3 (for fenmar_bench_share) and fusermount3.
set -u

say() { printf '%s\n' "bench-share: $*" >&2; }
if [ $# -lt 2 ]; then
    say "usage: share.sh BENCH-DIR FENMAR [--entries N] [--delay-us U] [--rounds R] [--server-threads T] [--wildcard-files F] [--scratch DIR] [--verbose 1] [--dont-sync 0|1]"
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
dontSync=1
while [ $# -ge 2 ]; do
    case $1 in
    --entries) entries=$2 ;;
    --delay-us) delay=$2 ;;
    --rounds) rounds=$2 ;;
    --server-threads) serverThreads=$2 ;;
    --wildcard-files) wildcardFiles=$2 ;;
    --scratch) scratchParent=$2 ;;
    --verbose) verbose=$2 ;;
    --dont-sync) dontSync=$2 ;;
    *) say "unknown option $1"; exit 2 ;;
    esac
    shift 2
done
if [ $# -ne 0 ]; then say "option $1 needs a value"; exit 2; fi

case $bench in /*) ;; *) bench=$(pwd)/$bench ;; esac
case $fenmar in /*) ;; *) fenmar=$(pwd)/$fenmar ;; esac
for tool in fenmar_bench_generate fenmar_bench_spawn fenmar_lookup_floor fenmar_io_floor fenmar_par_floor; do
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
pshare=$scratch/pshare  # lookups in one directory side by side
mounts=
cleanup() {
    for mounted in $mounts; do
        if ! fusermount3 -u "$mounted" 2>/dev/null && ! umount "$mounted" 2>/dev/null; then
            say "could not unmount $mounted; left $scratch in place"
            return
        fi
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

work=$scratch/work
mkdir "$scratch/src" "$share" "$pshare" "$work" || exit 2
"$bench/fenmar_bench_generate" "$scratch/src" "$entries" "$share" || { say "cannot generate the data set"; exit 2; }
if [ "$wildcardFiles" -gt 0 ]; then
    "$bench/fenmar_bench_generate" --wildcards "$scratch/src" "$wildcardFiles" "$share" ||
        { say "cannot generate the wildcard case"; exit 2; }
fi
for mountPoint in "$share" "$pshare"; do
    set -- "--delay-us=$delay" -o "max_threads=$serverThreads"
    if [ "$mountPoint" = "$pshare" ]; then set -- "$@" --parallel-lookups; fi
    if ! "$bench/fenmar_bench_share" "$scratch/src" "$mountPoint" "$@"; then
        say "cannot mount the simulated share at $mountPoint (FUSE mounts may not be allowed here)."
        exit 2
    fi
    mounts="$mounts $mountPoint"
    if ! grep -q " $mountPoint fuse" /proc/mounts ||
       [ "$(wc -c < "$mountPoint/pristine.cfg")" != "$(wc -c < "$scratch/src/pristine.cfg")" ]; then
        say "the simulated share at $mountPoint does not show the data set."
        exit 2
    fi
done
if ! grep -q -x 'parallel-lookups 1' "$pshare/.calls"; then
    say "the kernel would not take lookups in one directory side by side; both shares serialise them."
fi
# The same list on the second share and on the local disk.
sed "s|$share|$pshare|g" "$scratch/src/pristine.cfg" > "$scratch/pristine-parallel.cfg" || exit 2
sed "s|$share|$scratch/src|g" "$scratch/src/pristine.cfg" > "$scratch/pristine-local.cfg" || exit 2

# The server's count of calls so far, on the share at $mount:
# "TOTAL OPENDIR LOOKUP GETATTR READDIR OTHER DIRECTORY-LOOKUPS DIRECTORY-GETATTRS"
# (OTHER: opendir, open, access, readlink, statfs).
mount=$share
calls() {
    if [ "$mount" = local ]; then echo 0 0 0 0 0 0 0 0; return; fi
    awk '$1 == "parallel-lookups" { next }
         $1 == "lookup/directory" { dl = $2; next }
         $1 == "getattr/directory" { dg = $2; next }
         { total += $2 }
         $1 == "opendir" { opendir = $2 }
         $1 == "lookup" { l = $2 } $1 == "getattr" { g = $2 } $1 == "readdir" { r = $2 }
         END { print total + 0, opendir + 0, l + 0, g + 0, r + 0, total - l - g - r, dl + 0, dg + 0 }' "$mount/.calls"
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
    if [ "$dry" = 1 ] && [ -e "$work/fmreport.jsonl" ]; then mv "$work/fmreport.jsonl" "$scratch/fmreport.jsonl.aside" || exit 2; fi
    before=$(calls)
    result=$("$bench/fenmar_bench_spawn" "$work" "console-$name.out" "$@") || { say "cannot run $name"; exit 2; }
    set -- $before $(calls)
    eval "calls_$name=\$((\$9 - \$1)) opendir_$name=\$((\${10} - \$2))"
    eval "kinds_$name=\"\$((\${11} - \$3)) \$((\${15} - \$7)) \$((\${12} - \$4)) \$((\${16} - \$8)) \$((\${13} - \$5)) \$((\${14} - \$6)) \$((\$9 - \$1))\""
    set -- $result
    if [ "$3" != "$expected" ]; then say "$name ended with $3 ($expected expected)"; exit 2; fi
    eval "seconds_$name=\$(awk -v n=\"\$1\" 'BEGIN { printf \"%.6f\", n / 1e9 }')"
    if [ "$dry" = 1 ]; then
        left=$(cd "$work" && ls -A | grep -v -x -e fenmar.cfg -e 'console-.*\.out')
        if [ -n "$left" ]; then say "the dry run left $left in the working directory"; exit 2; fi
        if ! cmp -s "$list" "$work/fenmar.cfg"; then say "the dry run changed fenmar.cfg"; exit 2; fi
        if [ -e "$scratch/fmreport.aside" ]; then mv "$scratch/fmreport.aside" "$work/fmreport.txt" || exit 2; fi
        if [ -e "$scratch/fmreport.jsonl.aside" ]; then mv "$scratch/fmreport.jsonl.aside" "$work/fmreport.jsonl" || exit 2; fi
    fi
}

# The ENTRIES list: one line per round of fenmar, lookup floor, parallel
# floor and dry run seconds, then fenmar and the parallel floor on the
# share with parallel lookups, the I/O floor and the parallel floor on the
# local disk (and fenmar_dont_sync on the first share). Each run of
# fenmar must have looked for every entry.
base=$share/watched/d0
names="fenmar lookup par dry pfenmar ppar localio localpar"
if [ "$dontSync" = 1 ] && [ ! -x "$bench/fenmar_dont_sync" ]; then
    say "$bench/fenmar_dont_sync is missing: the calls with AT_STATX_DONT_SYNC are left out"
    dontSync=0
fi
if [ "$dontSync" = 1 ]; then names="$names dsfenmar"; fi
runNamed() {
    mount=$share
    case $1 in
    fenmar) run fenmar "$scratch/src/pristine.cfg" 1 "$fenmar" "$base" ;;
    lookup) run lookup "$scratch/src/pristine.cfg" 1 "$bench/fenmar_lookup_floor" "$base" ;;
    par) run par "$scratch/src/pristine.cfg" 1 "$bench/fenmar_par_floor" "$base" ;;
    dry) run dry "$scratch/src/pristine.cfg" 1 "$fenmar" --dry-run "$base" ;;
    pfenmar) mount=$pshare; run pfenmar "$scratch/pristine-parallel.cfg" 1 "$fenmar" "$pshare/watched/d0" ;;
    ppar) mount=$pshare; run ppar "$scratch/pristine-parallel.cfg" 1 "$bench/fenmar_par_floor" "$pshare/watched/d0" ;;
    localio) mount=local; run localio "$scratch/pristine-local.cfg" 1 "$bench/fenmar_io_floor" "$scratch/src/watched/d0" ;;
    localpar) mount=local; run localpar "$scratch/pristine-local.cfg" 1 "$bench/fenmar_par_floor" "$scratch/src/watched/d0" ;;
    dsfenmar) run dsfenmar "$scratch/src/pristine.cfg" 1 "$bench/fenmar_dont_sync" "$base" ;;
    wild100) run wild100 "$scratch/src/wild100.cfg" 1 "$fenmar" "$share/many" ;;
    wild1) run wild1 "$scratch/src/wild1.cfg" 0 "$fenmar" "$share/many" ;;
    wildlookup) run wildlookup "$scratch/src/wild100.cfg" 1 "$bench/fenmar_lookup_floor" "$share/many" ;;
    esac
    case $1 in
    fenmar | dry | pfenmar | dsfenmar)
        looked=$(grep -c '^Looking for ' "$work/console-$1.out")
        if [ "$looked" != "$entries" ]; then say "$1 looked for $looked files, not $entries"; exit 2; fi
        ;;
    esac
}

# rounds GROUP FILE NAME...: ROUNDS rounds of the named runs, in an order
# that rotates, one line per round in FILE: their seconds, then their calls
# on the share.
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
        for name in "$@"; do eval "line=\"\$line \$calls_$name\""; done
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

# The calls of the last round by kind, and the bound.
count=$(echo $names | wc -w)
# What the list asks of the share, from the I/O floor's lookups of it on the
# local disk: "ENTRIES FOUND DIRECTORIES COMPONENTS", COMPONENTS the path
# components below the root of the tree of every distinct directory looked in.
set -- $(awk -v root="$scratch/src/" '
    /^Looking for / {
        line = substr($0, 13)
        found = line ~ /\.\.\. FOUND\.$/
        sub(/\.\.\. (NOT )?FOUND\.$/, "", line)
        ++entries
        if (found) ++files
        directory = line
        sub(/\/[^\/]*$/, "", directory)
        if (!(directory in seen)) {
            seen[directory] = 1
            ++directories
            components += split(substr(directory, length(root) + 1), parts, "/")
        }
    }
    END { print entries + 0, files + 0, directories + 0, components + 0 }' "$work/console-localio.out")
listEntries=$1 listFound=$2 listDirectories=$3 listComponents=$4
if [ "$listEntries" != "$entries" ]; then say "the I/O floor looked for $listEntries files, not $entries"; exit 2; fi
fenmarFound=$(grep -c '\.\.\. FOUND\.$' "$work/console-fenmar.out")
if [ "$fenmarFound" != "$listFound" ]; then
    echo "warning: fenmar found $fenmarFound files on the share, the I/O floor $listFound on the local disk"
fi
unavoidableLookups=$((listEntries + listComponents))
unavoidable=$((unavoidableLookups + listFound))
# Counted as one GETATTR of the directory besides for every entry.
unavoidableWithDirectories=$((unavoidable + listEntries))
callsOf() { eval "echo \$calls_$1"; }
# Per round: the mean call (the serial floor's seconds over its calls), the
# local cost and the bound, then each run over the bound.
boundColumns="u = $unavoidable; t = $serverThreads; n = $count;
    mean = \$2 / \$(n + 2); local = \$7 > \$8 ? \$7 : \$8; bound = u * mean / t + local"
bound() { awk "{ $boundColumns; print $1 }" "$times" | median; }
meanCall=$(bound 'mean * 1000')
localCost=$(bound local)
localIo=$(column "$times" '$7')
localPar=$(column "$times" '$8')
shareBound=$(bound bound)
fenmarToBound=$(bound '$1 / bound')
pfenmarToBound=$(bound '$5 / bound')
callsToUnavoidable=$(awk -v c="$calls_fenmar" -v u="$unavoidable" 'BEGIN { printf "%.3f", c / u }')
pcallsToUnavoidable=$(awk -v c="$calls_pfenmar" -v u="$unavoidable" 'BEGIN { printf "%.3f", c / u }')

echo
echo "calls on the share per run by kind (those that answered a directory in brackets), last round:"
printf '  %-34s %7s %7s %7s %7s %7s %10s %7s %12s\n' "" LOOKUP "(dirs)" GETATTR "(dirs)" READDIR "open/other" total /unavoidable
kindRow() {
    label=$1
    shift
    printf '  %-34s %7s %7s %7s %7s %7s %10s %7s %12s\n' "$label" "$1" "($2)" "$3" "($4)" "$5" "$6" "$7" \
        "$(awk -v c="$7" -v u="$unavoidable" 'BEGIN { printf "%.3f", c / u }')"
}
kindRow fenmar $kinds_fenmar
kindRow "lookup floor" $kinds_lookup
kindRow "parallel floor" $kinds_par
kindRow "dry run" $kinds_dry
kindRow "fenmar, parallel lookups" $kinds_pfenmar
kindRow "parallel floor, parallel lookups" $kinds_ppar
if [ "$dontSync" = 1 ]; then kindRow "fenmar, DONT_SYNC everywhere" $kinds_dsfenmar; fi
printf '  %-34s %7s %7s %7s %7s %7s %10s %7s\n' unavoidable "$unavoidableLookups" "($listComponents)" "$listFound" "(0)" 0 0 "$unavoidable"
if [ "$dontSync" = 1 ]; then
    echo "  (AT_STATX_DONT_SYNC everywhere: fenmar_dont_sync, a build for the benchmark alone; the program takes the"
    echo "   cached attributes only on local file systems, where a stat answers with the same, never on a share)"
fi
# The prefix checks among them: a check is a stat of the prefix (a LOOKUP
# per component below the mount, then a GETATTR of the directory); opening
# a prefix's directory takes the same LOOKUPs and no GETATTR (its identity
# is read from the open descriptor). So the GETATTRs of directories count
# the checks, and each costs the LOOKUPs of a directory's components too.
echo "prefix checks among them (a GETATTR of a directory each, and the LOOKUPs of its $listComponents components over $listDirectories directories):"
checkRow() {
    label=$1
    shift
    awk -v label="$label" -v dl="$2" -v dg="$4" -v total="$7" -v u="$unavoidable" -v c="$listComponents" -v d="$listDirectories" 'BEGIN {
        calls = dg + dg * c / d
        openings = (dl - dg * c / d) / (c / d)
        printf "  %-34s %5d checks, %6.0f calls; %4.0f openings; calls without the checks %5.0f, /unavoidable %.3f\n",
            label, dg, calls, openings, total - calls, (total - calls) / u }'
}
checkRow fenmar $kinds_fenmar
checkRow "fenmar, parallel lookups" $kinds_pfenmar
echo "unavoidable: $listEntries entries (a LOOKUP each), $listFound found (a GETATTR each), $listDirectories directories" \
    "looked in ($listComponents LOOKUPs to open them) = $unavoidable; with a GETATTR of the directory per entry besides: $unavoidableWithDirectories"
printf 'bound: %s x %.3f ms (mean call of the serial floor) / %s server threads + %.4fs (local cost: I/O floor %.4fs, parallel floor %.4fs) = %.4fs\n' \
    "$unavoidable" "$meanCall" "$serverThreads" "$localCost" "$localIo" "$localPar" "$shareBound"
printf '  %-34s %9s %9s %12s\n' "" time /bound calls/unavoid
printf '  %-34s %8.3fs %9.3f %12s\n' "serialising server: fenmar" "$(column "$times" '$1')" "$fenmarToBound" "$callsToUnavoidable"
printf '  %-34s %8.3fs %9.3f %12s\n' "parallel lookups: fenmar" "$(column "$times" '$5')" "$pfenmarToBound" "$pcallsToUnavoidable"
printf '  %-34s %8.3fs %9.3f\n' "serialising server: parallel floor" "$(column "$times" '$3')" "$(bound '$3 / bound')"
printf '  %-34s %8.3fs %9.3f\n' "parallel lookups: parallel floor" "$(column "$times" '$6')" "$(bound '$6 / bound')"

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
worstCalls=$(awk -v a="$callsToUnavoidable" -v b="$pcallsToUnavoidable" 'BEGIN { print (a > b ? a : b) }')
printf "Simulated share, %s ms per metadata call, %s entries: calls at most 1.05x the unavoidable (%s): %.3f: %s\n" \
    "$milliseconds" "$entries" "$unavoidable" "$worstCalls" "$(verdict "$worstCalls" 1.05)"
printf "Simulated share, %s ms per metadata call, %s entries: at most 1.8x the bound on the serialising server: %.3f: %s\n" \
    "$milliseconds" "$entries" "$fenmarToBound" "$(verdict "$fenmarToBound" 1.8)"
printf "Simulated share, %s ms per metadata call, %s entries: at most 1.3x the bound with parallel lookups: %.3f: %s\n" \
    "$milliseconds" "$entries" "$pfenmarToBound" "$(verdict "$pfenmarToBound" 1.3)"
if [ "$wildcardFiles" -gt 0 ]; then
    printf "Simulated share, %s ms per metadata call, 100 wildcard entries in one directory of %s files: %.3f x the time of one, at most 3x: %s\n" \
        "$milliseconds" "$wildcardFiles" "$wildToOne" "$(verdict "$wildToOne" 3)"
fi
