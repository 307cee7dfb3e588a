#!/bin/sh
# examples/monitoring/fenmar-textfile, read back by the real Prometheus node
# exporter: a real run of the program, the exporter started on a free port
# of 127.0.0.1 with only its textfile collector, its /metrics fetched and
# the gauges looked for. Without the node exporter (or curl) the test is
# skipped (exit code 77), except under CI=true, where it fails.
#   usage: textfile_test.sh FENMAR_BINARY
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
script=$here/examples/monitoring/fenmar-textfile
fenmar=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

exporter=$(command -v prometheus-node-exporter || command -v node_exporter)
if [ -z "$exporter" ] || ! command -v curl > /dev/null; then
    if [ "${CI:-}" = true ]; then
        echo "FAIL - the node exporter (prometheus-node-exporter) or curl is not installed"
        exit 1
    fi
    echo "skip - the node exporter (apt-get install prometheus-node-exporter) or curl is not installed"
    exit 77
fi

scratch=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
failures=0
pass() { printf "ok   - %s\n" "$1"; }
fail() { printf "FAIL - %s\n" "$1"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
    description=$1; shift
    if "$@"; then pass "$description"; else fail "$description"; fi
}

# The run: yesterday's stamp, so invoices.csv goes from 2 to 3 days; a new
# name (AT LEAST 1), a name twice, and names that need escaping or are not
# UTF-8.
work=$scratch/work
textdir=$scratch/textfile
mkdir -p "$work/feeds" "$textdir"
ticks=$(( ($(date +%s) - 86400 + 11644473600) * 10000000 ))
{
    printf 'PATH=feeds\r\n%s:%s\r\n' $(( ticks % 4294967296 )) $(( ticks / 4294967296 ))
    printf 'orders.csv 0 100\r\ninvoices.csv 2\r\nnew.csv\r\n'
    printf 'say"hi"\\now.txt 0\r\nlatin\344.txt 0\r\nPATH=feeds/sub\r\norders.csv\r\n'
} > "$work/fenmar.cfg"
mkdir -p "$work/feeds/sub"
head -c 20992 /dev/zero > "$work/feeds/orders.csv"
: > "$work/feeds/sub/orders.csv"
: > "$work/feeds/say\"hi\"\\now.txt"

before=$(date +%s)
(cd "$work" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$textdir/fenmar.prom sh "$script" ./ > "$scratch/console")
code=$?
after=$(date +%s)
check "fenmar-textfile ends with fenmar's exit code 1" test "$code" -eq 1
check "fenmar's output is let through" grep -q "^Looking for feeds/invoices.csv... NOT FOUND.$" "$scratch/console"
check "only fenmar.prom is left in the textfile directory" test "$(ls -A "$textdir")" = fenmar.prom

# The exporter on a free port: a few ports are tried; one that another
# program holds makes the exporter end at once.
start_exporter() {
    for attempt in 1 2 3 4 5; do
        port=$(awk -v seed="$$$attempt" 'BEGIN { srand(seed); print 20000 + int(rand() * 40000) }')
        "$exporter" --collector.disable-defaults --collector.textfile \
            --collector.textfile.directory="$textdir" \
            --web.listen-address=127.0.0.1:"$port" > "$scratch/exporter.log" 2>&1 &
        pid=$!
        tries=0
        while [ "$tries" -lt 50 ] && kill -0 "$pid" 2>/dev/null; do
            if curl -sf --max-time 2 "http://127.0.0.1:$port/metrics" > /dev/null 2>&1; then
                return 0
            fi
            sleep 0.1
            tries=$((tries + 1))
        done
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
    done
    cat "$scratch/exporter.log"
    return 1
}
scrape() { curl -sf --max-time 5 "http://127.0.0.1:$port/metrics" | grep -v '^#'; }

if ! start_exporter; then
    fail "the node exporter answers on 127.0.0.1"
    exit 1
fi
scrape > "$scratch/metrics"

# value METRIC{LABELS}: the sample's value (awk -v would undo the escapes), with any label the exporter
# added for the name's second occurrence (occurrence="") taken out.
value() {
    sed 's/,occurrence=""//; s/{occurrence=""}//' "$scratch/metrics" |
        WANT=$1 awk '{ v = $NF; $NF = ""; sub(/ $/, ""); if ($0 == ENVIRON["WANT"]) print v + 0 }'
}
expect() {  # expect METRIC{LABELS} VALUE
    got=$(value "$1")
    if [ "$got" = "$2" ]; then pass "$1 is $2"; else fail "$1 is $2 (got '${got}')"; fi
}

check "the textfile collector read the file without error" \
    grep -qx 'node_textfile_scrape_error 0' "$scratch/metrics"
expect fenmar_last_run_exit_code 1
stamp=$(value fenmar_last_run_timestamp_seconds)
check "fenmar_last_run_timestamp_seconds is the time of the run ($stamp)" \
    test "${stamp:-0}" -ge "$before" -a "${stamp:-0}" -le "$after"
expect fenmar_files 6
expect fenmar_files_missing 3
expect 'fenmar_file_missing_days{file="orders.csv"}' 0
expect 'fenmar_file_size_bytes{file="orders.csv"}' 20992
expect 'fenmar_file_missing_days{file="orders.csv",occurrence="2"}' 0
expect 'fenmar_file_size_bytes{file="orders.csv",occurrence="2"}' 0
expect 'fenmar_file_missing_days{file="invoices.csv"}' 3
expect 'fenmar_file_missing_days_at_least{file="invoices.csv"}' 0
expect 'fenmar_file_missing_days{file="new.csv"}' 1
expect 'fenmar_file_missing_days_at_least{file="new.csv"}' 1
expect 'fenmar_file_size_bytes{file="say\"hi\"\\now.txt"}' 0
expect 'fenmar_file_missing_days{file="latin\\xE4.txt"}' 1
check "a missing file has no size" \
    test -z "$(value 'fenmar_file_size_bytes{file="invoices.csv"}')"

# A failed run replaces the file: exit code 4, and no file gauges from the
# report it could not write.
rm "$work/fenmar.cfg"
(cd "$work" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$textdir/fenmar.prom sh "$script" ./ > /dev/null)
code=$?
check "a run without fenmar.cfg: fenmar-textfile ends with 4" test "$code" -eq 4
scrape > "$scratch/metrics"
expect fenmar_last_run_exit_code 4
check "a failed run leaves no file gauges" sh -c '! grep -q "^fenmar_file" "$1"' - "$scratch/metrics"
check "only fenmar.prom is left in the textfile directory after the second run" \
    test "$(ls -A "$textdir")" = fenmar.prom

# The metrics written where the service may write (its working directory)
# and linked into the collector's directory: the link is followed. The
# argument is handed on to fenmar as its directory.
printf 'orders.csv\r\n' > "$work/fenmar.cfg"
rm "$textdir/fenmar.prom"
ln -s "$work/fenmar.prom" "$textdir/fenmar.prom"
(cd "$work" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$work/fenmar.prom sh "$script" feeds/ > /dev/null)
code=$?
check "a run with one file found: fenmar-textfile ends with 0" test "$code" -eq 0
scrape > "$scratch/metrics"
expect fenmar_last_run_exit_code 0
expect fenmar_files 1
check "the collector read the linked file without error" \
    grep -qx 'node_textfile_scrape_error 0' "$scratch/metrics"
check "no temporary file is left beside the linked file" \
    test "$(ls "$work")" = "$(printf 'feeds\nfenmar.cfg\nfenmar.prom\nfmreport.txt')"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    sed -n '/^fenmar/p' "$scratch/metrics"
    exit 1
fi
echo "all textfile checks passed"
