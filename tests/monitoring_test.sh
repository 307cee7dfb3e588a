#!/bin/sh
# The monitoring plugin examples/monitoring/check_fenmar: its status line,
# performance data and exit code, on reports that the real program writes
# (-r) and on dry runs (the default mode), for a stand-in program and, when
# the program has --dry-run, for the real one.
#   usage: monitoring_test.sh FENMAR_BINARY
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
plugin=$here/examples/monitoring/check_fenmar
fenmar=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

pass() { printf "ok   - %s\n" "$1"; }
fail() { printf "FAIL - %s\n" "$1"; failures=$((failures + 1)); }

# expect DESCRIPTION EXIT_CODE OUTPUT PLUGIN_ARGS...: the plugin's whole
# output (every line) and exit code.
expect() {
    description=$1 want_code=$2 want_output=$3
    shift 3
    got_output=$(sh "$plugin" "$@" 2>/dev/null) && got_code=0 || got_code=$?
    if [ "$got_code" -eq "$want_code" ] && [ "$got_output" = "$want_output" ]; then
        pass "$description"
    else
        fail "$description"
        echo "     want (exit $want_code): $want_output"
        echo "     got  (exit $got_code): $got_output"
    fi
}

# expect_start DESCRIPTION EXIT_CODE START PLUGIN_ARGS...: a one-line output
# that begins with START.
expect_start() {
    description=$1 want_code=$2 want_start=$3
    shift 3
    got_output=$(sh "$plugin" "$@" 2>/dev/null) && got_code=0 || got_code=$?
    case $got_output in
        *"
"*) got_start= ;;
        *) got_start=$got_output ;;
    esac
    if [ "$got_code" -eq "$want_code" ] && [ "${got_start#"$want_start"}" != "$got_start" ]; then
        pass "$description"
    else
        fail "$description"
        echo "     want (exit $want_code): $want_start..."
        echo "     got  (exit $got_code): $got_output"
    fi
}

# A working directory whose list a real run has just gone over. The list
# carries yesterday's stamp, so counters step by exactly one day.
#   real_run DIR LIST_LINE... ; files named present* exist, others do not
real_run() {
    dir=$1; shift
    rm -rf "$dir"; mkdir -p "$dir/feeds"
    ticks=$(( ($(date +%s) - 86400 + 11644473600) * 10000000 ))
    {
        printf 'PATH=feeds\r\n%s:%s\r\n' $(( ticks % 4294967296 )) $(( ticks / 4294967296 ))
        for line in "$@"; do printf '%s\r\n' "$line"; done
    } > "$dir/fenmar.cfg"
    for line in "$@"; do
        case $line in present*) echo data > "$dir/feeds/${line%% *}" ;; esac
    done
    (cd "$dir" && "$fenmar" > /dev/null) || [ $? -eq 1 ] || fail "real run in $dir"
}

# --- -r: the report of the last real run -----------------------------------
w=$scratch/work
real_run "$w" present1.csv present2.csv
expect "-r, every file found" 0 \
    "FENMAR OK - 2 files present | missing=0;;;0;2 days=0;;;0;" -d "$w" -r

real_run "$w" present1.csv "invoices.csv 2" "present2.log 0 5" "new.csv" "legacy.dat -4"
expect "-r, missing files: exact and AT LEAST counts, no thresholds" 2 \
    "FENMAR CRITICAL - 3 of 5 files missing: invoices.csv (3 days), new.csv (at least 1 day), legacy.dat (at least 5 days) | missing=3;;;0;5 days=5;;;0;" \
    -d "$w" -r
# The same report against thresholds on the longest absence (5 days).
for row in "4 9 1 WARNING" "2 4 2 CRITICAL" "5 9 0 OK" "- 4 2 CRITICAL" "- 5 0 OK" "4 - 1 WARNING"; do
    set -- $row
    args="-d $w -r"
    [ "$1" = - ] || args="$args -w $1"
    [ "$2" = - ] || args="$args -c $2"
    warn=${1#-} crit=${2#-}
    # shellcheck disable=SC2086
    expect "-r, 5 days missing with -w ${1} -c ${2}: $4" "$3" \
        "FENMAR $4 - 3 of 5 files missing: invoices.csv (3 days), new.csv (at least 1 day), legacy.dat (at least 5 days) | missing=3;;;0;5 days=5;$warn;$crit;0;" \
        $args
done

# More missing files than the status line names: three, then every one on
# a line of its own. A name of 30 characters or more has no padding.
long=a_name_of_more_than_thirty_characters.csv
real_run "$w" "m1 1" "m2 2" present.txt "m3 3" "$long 4"
expect "-r, five missing files: three named, all listed below" 2 \
"FENMAR CRITICAL - 4 of 5 files missing: m1 (2 days), m2 (3 days), m3 (4 days), ... | missing=4;;;0;5 days=5;;;0;
m1: missing 2 days
m2: missing 3 days
m3: missing 4 days
$long: missing 5 days" -d "$w" -r

# A stale report, and none at all.
touch -t "$(date -d '-2 days' +%Y%m%d%H%M 2>/dev/null || date +%Y%m%d0000)" "$w/fmreport.txt"
if [ -n "$(find "$w/fmreport.txt" -mmin +1500)" ]; then
    expect "-r, a report older than 26 hours is UNKNOWN" 3 \
        "FENMAR UNKNOWN - report $w/fmreport.txt is older than 26 hours" -d "$w" -r
    expect "-r -a 72 accepts a report of two days" 2 \
        "FENMAR CRITICAL - 4 of 5 files missing: m1 (2 days), m2 (3 days), m3 (4 days), ... | missing=4;;;0;5 days=5;;;0;
m1: missing 2 days
m2: missing 3 days
m3: missing 4 days
$long: missing 5 days" -d "$w" -r -a 72
else
    echo "skip - cannot date fmreport.txt back two days here: report age not tested"
fi
rm "$w/fmreport.txt"
expect "-r without a report is UNKNOWN" 3 \
    "FENMAR UNKNOWN - no report $w/fmreport.txt (has fenmar run there yet?)" -d "$w" -r
expect "no -d is UNKNOWN" 3 "FENMAR UNKNOWN - -d WORKDIR is required" -r
expect "a bad -w is UNKNOWN" 3 "FENMAR UNKNOWN - -w wants a number of days, not 'x'" -d "$w" -w x

# --- default mode: a dry run, through a stand-in program ---------------------
# The stand-in prints what a dry run prints (console lines, then the
# report, LF line ends) as its fixture file says, records its arguments and
# working directory, and ends with the fixture's exit code.
stub=$scratch/stub-fenmar
cat > "$stub" <<'EOF'
#!/bin/sh
printf '%s\n' "$PWD" "$@" > "$STUB_LOG"
cat "$STUB_OUTPUT"
exit "$(cat "$STUB_CODE")"
EOF
chmod +x "$stub"
STUB_LOG=$scratch/stub.log STUB_OUTPUT=$scratch/stub.out STUB_CODE=$scratch/stub.code
export STUB_LOG STUB_OUTPUT STUB_CODE
stub_says() {  # stub_says EXIT_CODE < OUTPUT
    echo "$1" > "$STUB_CODE"
    cat > "$STUB_OUTPUT"
}

d=$scratch/dry
mkdir -p "$d"
tab=$(printf '\t')
stub_says 1 <<EOF

Fenmar v1.0 - by the Fenmar developers

current date is 12-22-2026
current time is 06h 00m 00s
Looking for /srv/feeds/export_*.txt... FOUND.
Looking for /srv/feeds/invoices.csv... NOT FOUND.
  no such file: /srv/feeds/invoices.csv
MRV Fenmar Report for 12-22-2026 at 06h 00m 00s

export_*.txt                   ${tab}Filesize = 412        ${tab}Change = 112
invoices.csv                   ${tab}***LOGS MISSING 3 day(s)***
EOF
expect "dry run, one file missing" 2 \
    "FENMAR CRITICAL - 1 of 2 files missing: invoices.csv (3 days) | missing=1;;;0;2 days=3;;;0;" \
    -d "$d" -f "$stub"
check_args() {  # check_args DESCRIPTION WORKDIR ARG...
    description=$1; shift
    if [ "$(cat "$STUB_LOG")" = "$(printf '%s\n' "$@")" ]; then pass "$description"
    else fail "$description"; echo "     got: $(cat "$STUB_LOG")"; fi
}
check_args "dry run in WORKDIR, with --dry-run alone" "$d" --dry-run
(cd "$scratch" && sh "$plugin" -d dry -f ./stub-fenmar -p /srv/feeds/ > /dev/null)
check_args "a relative -f and -d, and -p handed on as the directory argument" "$d" --dry-run /srv/feeds/

stub_says 0 <<EOF
current date is 12-22-2026
MRV Fenmar Report for 12-22-2026 at 06h 00m 00s

only.txt                       ${tab}Filesize = 0          ${tab}Change = 0
EOF
expect "dry run, the one file found" 0 "FENMAR OK - 1 file present | missing=0;;;0;1 days=0;;;0;" -d "$d" -f "$stub"

stub_says 4 <<EOF

Fenmar v1.0 - by the Fenmar developers

ERROR: configuration file not found.
EOF
expect "dry run that fails with exit code 4 and no report" 3 \
    "FENMAR UNKNOWN - check failed with exit code 4: ERROR: configuration file not found." -d "$d" -f "$stub"
stub_says 0 < /dev/null
expect "dry run with exit code 0 but no report" 3 "FENMAR UNKNOWN - no report found in the dry run" -d "$d" -f "$stub"
stub_says 1 <<EOF
MRV Fenmar Report for 12-22-2026 at 06h 00m 00s

only.txt                       ${tab}Filesize = 0          ${tab}Change = 0
EOF
expect "dry run with exit code 1 but nothing missing" 3 \
    "FENMAR UNKNOWN - fenmar ended with exit code 1, but its report names no missing file" -d "$d" -f "$stub"
expect_start "a program that is not there" 3 "FENMAR UNKNOWN - check failed with exit code 127: " \
    -d "$d" -f "$scratch/none"

# --- default mode with the real program ------------------------------------
version=$(cd "$scratch/dry" && "$fenmar" --version 2>/dev/null)
if [ "$version" = "fenmar 1.0" ]; then
    real_run "$w" present1.csv "invoices.csv 2" "new.csv"
    cp "$w/fenmar.cfg" "$scratch/list.before"
    cp "$w/fmreport.txt" "$scratch/report.before"
    expect "real dry run, missing files" 2 \
        "FENMAR CRITICAL - 2 of 3 files missing: invoices.csv (3 days), new.csv (at least 1 day) | missing=2;;;0;3 days=3;;;0;" \
        -d "$w" -f "$fenmar"
    if cmp -s "$w/fenmar.cfg" "$scratch/list.before" && cmp -s "$w/fmreport.txt" "$scratch/report.before" &&
       [ "$(ls "$w")" = "$(printf 'feeds\nfenmar.cfg\nfmreport.txt')" ]; then
        pass "real dry run leaves the list and the report as they were"
    else
        fail "real dry run leaves the list and the report as they were"
    fi
    rm "$w/fenmar.cfg"
    expect_start "real dry run without fenmar.cfg" 3 "FENMAR UNKNOWN - check failed with exit code 4: ERROR: " \
        -d "$w" -f "$fenmar"
else
    echo "skip - $fenmar has no --dry-run: default mode tried with the stand-in only"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all monitoring plugin checks passed"
