#!/bin/sh
# examples/monitoring/fenmar-textfile, read back by the real Prometheus node
# exporter: a real run of the program, the exporter started on a free port
# of 127.0.0.1 with only its textfile collector, its /metrics fetched and
# the gauges looked for; the file itself read back by python3-prometheus-
# client's parser. What a run found is read from its fmreport.jsonl. Then a failed run, which keeps the last good values,
# and arguments that are refused, which leave the file alone. Without the
# node exporter, curl or python3-prometheus-client the test is skipped
# (exit code 77), except under CI=true, where it fails.
#   usage: textfile_test.sh FENMAR_BINARY
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
script=$here/examples/monitoring/fenmar-textfile
fenmar=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

exporter=$(command -v prometheus-node-exporter || command -v node_exporter)
if [ -z "$exporter" ] || ! command -v curl > /dev/null ||
   ! /usr/bin/python3 -c 'import prometheus_client' 2> /dev/null; then
    if [ "${CI:-}" = true ]; then
        echo "FAIL - the node exporter (prometheus-node-exporter), curl or python3-prometheus-client is not installed"
        exit 1
    fi
    echo "skip - the node exporter, curl or python3-prometheus-client is not installed (apt-get install" \
         "prometheus-node-exporter curl python3-prometheus-client)"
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
# name (AT LEAST 1), a name twice, names that need escaping or are not
# UTF-8, and a template, labelled as written in the list; rules that find
# a file stale, two too small and one both, ended before the last PATH=.
work=$scratch/work
textdir=$scratch/textfile
mkdir -p "$work/feeds" "$textdir"
ticks=$(( ($(date +%s) - 86400 + 11644473600) * 10000000 ))
{
    printf 'PATH=feeds\r\n%s:%s\r\n' $(( ticks % 4294967296 )) $(( ticks / 4294967296 ))
    printf 'orders.csv 0 100\r\ninvoices.csv 2\r\nnew.csv\r\n'
    printf 'say"hi"\\now.txt 0\r\nlatin\344.txt 0\r\nbackup_#.zip 0 7\r\n'
    printf ';MAXAGE=26h\r\nold.csv 0 2048\r\n;MINSIZE=1k\r\nboth.csv 0 5\r\ntiny.csv\r\nempty.csv\r\n;MAXAGE=\r\n;MINSIZE=\r\n'
    printf 'PATH=feeds/sub\r\norders.csv\r\n'
} > "$work/fenmar.cfg"
mkdir -p "$work/feeds/sub"
head -c 20992 /dev/zero > "$work/feeds/orders.csv"
: > "$work/feeds/sub/orders.csv"
: > "$work/feeds/say\"hi\"\\now.txt"
head -c 7 /dev/zero > "$work/feeds/backup_$("$fenmar" -getdate).zip"
head -c 2048 /dev/zero > "$work/feeds/old.csv"
head -c 5 /dev/zero > "$work/feeds/both.csv"
head -c 5 /dev/zero > "$work/feeds/tiny.csv"
: > "$work/feeds/empty.csv"
touch -d "@$(( $(date +%s) - 49 * 3600 ))" "$work/feeds/old.csv" "$work/feeds/both.csv"

before=$(date +%s)
textfile() {  # textfile ARGUMENT...: the script in $work, as the service runs it
    (cd "$work" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$textdir/fenmar.prom "$script" "$@")
}
textfile ./ > "$scratch/console"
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

# value METRIC{LABELS}: the sample's value (awk -v would undo the escapes) in
# the series of the list $list (its label taken out), with any label the
# exporter added for the name's second occurrence (occurrence="") taken out.
list=$work
value() {
    sed 's/,occurrence=""//; s/{occurrence=""}//' "$scratch/metrics" |
        WANT=$1 LIST="list=\"$list\"" awk '{ v = $NF; $NF = ""; sub(/ $/, "")
            if (index($0, ENVIRON["LIST"]) == 0) next
            sub("," ENVIRON["LIST"], ""); sub(ENVIRON["LIST"] ",", ""); sub("{" ENVIRON["LIST"] "}", "")
            if ($0 == ENVIRON["WANT"]) print v + 0 }'
}
raw_value() {  # raw_value METRIC{LABELS}: the value as the exporter wrote it
    sed 's/,occurrence=""//; s/{occurrence=""}//' "$scratch/metrics" |
        WANT=$1 LIST="list=\"$list\"" awk '{ v = $NF; $NF = ""; sub(/ $/, "")
            if (index($0, ENVIRON["LIST"]) == 0) next
            sub("," ENVIRON["LIST"], ""); sub(ENVIRON["LIST"] ",", ""); sub("{" ENVIRON["LIST"] "}", "")
            if ($0 == ENVIRON["WANT"]) print v }'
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
expect fenmar_last_run_success 1
success=$(value fenmar_last_success_timestamp_seconds)
check "fenmar_last_success_timestamp_seconds is the time of the run too" test "$success" = "$stamp"
expect fenmar_files 11
expect fenmar_files_missing 3
expect fenmar_files_stale 2
expect fenmar_files_too_small 3
expect 'fenmar_file_missing_days{file="orders.csv"}' 0
expect 'fenmar_file_size_bytes{file="orders.csv"}' 20992
expect 'fenmar_file_missing_days{file="orders.csv",occurrence="2"}' 0
expect 'fenmar_file_size_bytes{file="orders.csv",occurrence="2"}' 0
expect 'fenmar_file_missing_days{file="invoices.csv"}' 3
expect 'fenmar_file_missing_days_at_least{file="invoices.csv"}' 0
expect 'fenmar_file_missing_days{file="new.csv"}' 1
expect 'fenmar_file_missing_days_at_least{file="new.csv"}' 1
expect 'fenmar_file_size_bytes{file="say\"hi\"\\now.txt"}' 0
expect 'fenmar_file_missing_days{file="latin\\xe4.txt"}' 1
expect 'fenmar_file_size_bytes{file="backup_#.zip"}' 7
expect 'fenmar_file_missing_days{file="both.csv"}' 0
expect 'fenmar_file_size_bytes{file="old.csv"}' 2048
expect fenmar_files_without_series 0
age=$(value 'fenmar_file_age_seconds{file="old.csv"}')
check "fenmar_file_age_seconds of a file last changed 49 hours before the run is 49 hours ($age)" \
    awk -v a="${age:-0}" 'BEGIN { exit !(a >= 49 * 3600 - 5 && a <= 49 * 3600 + 60) }'
check "a missing file has no age" test -z "$(value 'fenmar_file_age_seconds{file="invoices.csv"}')"
duration=$(raw_value fenmar_last_run_duration_seconds)
check "fenmar_last_run_duration_seconds keeps its fraction ($duration)" \
    sh -c 'case "$1" in *.*|*e-*) true ;; *) false ;; esac' - "$duration"
check "every series carries the list's label" \
    sh -c '! grep "^fenmar_" "$1" | grep -vq "list=\"$2\""' - "$scratch/metrics" "$work"
check "a missing file has no size" \
    test -z "$(value 'fenmar_file_size_bytes{file="invoices.csv"}')"
check "the template's series carries no date" sh -c '! grep -q "backup_[0-9]" "$1"' - "$scratch/metrics"
# The file as written, through the exposition-format parser of
# python3-prometheus-client: every family a gauge, all twelve there.
check "the file reads back through prometheus_client's parser" /usr/bin/python3 -c '
import sys
from prometheus_client.parser import text_string_to_metric_families
families = list(text_string_to_metric_families(open(sys.argv[1], encoding="utf-8").read()))
names = {family.name for family in families}
sys.exit(0 if all(family.type == "gauge" for family in families) and len(names) == 14
         and {"fenmar_last_run_success", "fenmar_file_missing_days", "fenmar_files_stale"} <= names else 1)' "$textdir/fenmar.prom"
cp "$textdir/fenmar.prom" "$scratch/good.prom"

# Arguments other than one directory are refused: the usage on standard
# error, exit code 2, and neither fenmar nor the file is touched (fenmar's
# switches, --help among them, would end 0 having checked nothing).
for arguments in --frobnicate --dry-run /h -history "./ ./" "--max-entries x"; do
    # shellcheck disable=SC2086
    textfile $arguments > "$scratch/out" 2> "$scratch/err" && code=0 || code=$?
    check "fenmar-textfile $arguments: exit code 2, the usage on standard error, the file as it was" \
        sh -c '[ "$1" -eq 2 ] && [ ! -s "$2" ] && grep -q "^usage: fenmar-textfile \[--list NAME\] \[--max-entries N\] \[DIRECTORY\]" "$3" &&
               cmp -s "$4" "$5"' - "$code" "$scratch/out" "$scratch/err" "$scratch/good.prom" "$textdir/fenmar.prom"
done

textfile --help > "$scratch/out" 2> "$scratch/err" && code=0 || code=$?
check "fenmar-textfile --help: exit code 0, the usage on standard output, the file as it was" \
    sh -c '[ "$1" -eq 0 ] && [ ! -s "$3" ] && grep -q "^usage: fenmar-textfile \[--list NAME\]" "$2" &&
           cmp -s "$4" "$5"' - "$code" "$scratch/out" "$scratch/err" "$scratch/good.prom" "$textdir/fenmar.prom"
# A file that cannot be written: the reason on standard error, and an exit
# code that is not 0 though fenmar's run completed.
(cd "$work" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$scratch/none/fenmar.prom "$script" ./) \
    > /dev/null 2> "$scratch/err" && code=0 || code=$?
check "a textfile that cannot be written: exit code 7 and the reason on standard error" \
    sh -c '[ "$1" -eq 7 ] && grep -q "could not write $2" "$3"' - "$code" "$scratch/none/fenmar.prom" "$scratch/err"

# A failed run: exit code 4, and what the last completed run found stays,
# its time of success with it.
mv "$work/fenmar.cfg" "$scratch/fenmar.cfg"
sleep 1
textfile ./ > /dev/null
code=$?
check "a run without fenmar.cfg: fenmar-textfile ends with 4" test "$code" -eq 4
scrape > "$scratch/metrics"
expect fenmar_last_run_exit_code 4
expect fenmar_last_run_success 0
check "a failed run has a time of its own" test "$(value fenmar_last_run_timestamp_seconds)" -gt "$stamp"
expect fenmar_last_success_timestamp_seconds "$stamp"
expect fenmar_files 11
expect fenmar_files_missing 3
expect fenmar_files_stale 2
expect fenmar_files_too_small 3
expect 'fenmar_file_missing_days{file="invoices.csv"}' 3
expect 'fenmar_file_size_bytes{file="orders.csv",occurrence="2"}' 0
expect 'fenmar_file_missing_days{file="latin\\xe4.txt"}' 1
check "only fenmar.prom is left in the textfile directory after the second run" \
    test "$(ls -A "$textdir")" = fenmar.prom

# The metrics written where the service may write (its working directory)
# and linked into the collector's directory: the link is followed. The
# argument is handed on to fenmar as its directory.
printf 'orders.csv\r\n' > "$work/fenmar.cfg"
rm "$textdir/fenmar.prom"
ln -s "$work/fenmar.prom" "$textdir/fenmar.prom"
(cd "$work" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$work/fenmar.prom "$script" feeds/ > /dev/null)
code=$?
check "a run with one file found: fenmar-textfile ends with 0" test "$code" -eq 0
scrape > "$scratch/metrics"
expect fenmar_last_run_exit_code 0
expect fenmar_files 1
check "the collector read the linked file without error" \
    grep -qx 'node_textfile_scrape_error 0' "$scratch/metrics"
check "no temporary file is left beside the linked file" \
    test "$(ls "$work")" = "$(printf 'feeds\nfenmar.cfg\nfenmar.prom\nfmreport.jsonl\nfmreport.txt')"

# Several lists on one host, each with a file of its own in the one
# collector directory: the same names in two lists, told apart by the label
# list (the working directory, or the name given with --list); one list
# whose first run fails shows 0 as the time of its last success; one of
# 1005 entries gets per-file series for the first 1000 only, unless
# --max-entries raises the bound.
second=$scratch/second
mkdir -p "$second/feeds"
printf 'orders.csv\r\nnew.csv\r\n' > "$second/fenmar.cfg"
: > "$second/feeds/orders.csv"
(cd "$second" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$textdir/billing.prom "$script" --list billing feeds/ > /dev/null)
third=$scratch/third
mkdir -p "$third"
(cd "$third" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$textdir/third.prom "$script" --list third > /dev/null 2>&1)
big=$scratch/big
mkdir -p "$big/feeds"
awk 'BEGIN { for (i = 0; i < 1005; i++) printf "f%d.csv\r\n", i }' > "$big/fenmar.cfg"
(cd "$big" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$textdir/big.prom "$script" --list big feeds/ > /dev/null)
scrape > "$scratch/metrics"
check "four lists in one collector directory: read without error" \
    grep -qx 'node_textfile_scrape_error 0' "$scratch/metrics"
check "... and without a series collected twice" sh -c '! grep -q "collected before" "$1"' - "$scratch/exporter.log"
list=$work
expect fenmar_files 1
expect 'fenmar_file_size_bytes{file="orders.csv"}' 20992
list=billing
expect fenmar_files 2
expect 'fenmar_file_missing_days{file="new.csv"}' 1
expect 'fenmar_file_size_bytes{file="orders.csv"}' 0
list=third
expect fenmar_last_run_exit_code 4
expect fenmar_last_success_timestamp_seconds 0
list=big
expect fenmar_files 1005
expect fenmar_files_without_series 5
check "a list of 1005 entries has per-file series for 1000" \
    test "$(grep -c '^fenmar_file_missing_days{.*list="big"' "$scratch/metrics")" -eq 1000
(cd "$big" && FENMAR_PROGRAM=$fenmar FENMAR_TEXTFILE=$textdir/big.prom "$script" --list big --max-entries 2000 feeds/ > /dev/null)
scrape > "$scratch/metrics"
expect fenmar_files_without_series 0
check "--max-entries 2000: per-file series for all 1005" \
    test "$(grep -c '^fenmar_file_missing_days{.*list="big"' "$scratch/metrics")" -eq 1005

# What the metrics are read from: fmreport.jsonl, never the text report. A
# stand-in for fenmar leaves a JSON report of its own beside a text report
# that is no report at all: the series are the JSON's, a template labelled
# as the list holds it, the age that from the entry's last write to the
# run's stamp, keys that the reader does not know passed over. A JSON
# report cut before its summary is no report: said on standard error, and
# the metrics of the last completed run stay.
standin=$scratch/standin
mkdir -p "$standin"
cat > "$standin/fenmar" << 'END'
#!/bin/sh
echo "Looking for /elsewhere/unrelated.csv... FOUND."
printf 'not a report\n' > fmreport.txt
{
    echo '{"type":"run","version":1,"program":"fenmar 1.0","date":"12-22-2026","time":"06h 00m 00s","stamp":"2026-12-22T06:00:00.0000000Z","stamp_text":"0:0"}'
    echo '{"type":"entry","line":2,"name":"a_#.csv","path":"/srv/a_12-22-2026.csv","found":true,"size":5,"last_write":"2026-12-22T05:00:00.5000000Z"}'
    echo '{"type":"entry","line":3,"name":"b.csv","path":"/srv/b.csv","missing_days":4,"at_least":true,"counter":-4,"later_key":[1]}'
    [ -f cut ] || echo '{"type":"summary","entries":2,"found":1,"missing":1,"exit_code":1}'
} > fmreport.jsonl
exit 1
END
chmod +x "$standin/fenmar"
standin_run() {
    (cd "$standin" && FENMAR_PROGRAM=$standin/fenmar FENMAR_TEXTFILE=$textdir/standin.prom "$script" --list standin \
        > /dev/null 2> "$scratch/err")
}
standin_run
scrape > "$scratch/metrics"
list=standin
expect fenmar_files 2
expect fenmar_files_missing 1
expect 'fenmar_file_size_bytes{file="a_#.csv"}' 5
expect 'fenmar_file_age_seconds{file="a_#.csv"}' 3599.5
expect 'fenmar_file_missing_days{file="b.csv"}' 4
expect 'fenmar_file_missing_days_at_least{file="b.csv"}' 1
check "no series of the console's paths" sh -c '! grep -q unrelated "$1"' - "$scratch/metrics"
touch "$standin/cut"
standin_run
scrape > "$scratch/metrics"
check "a JSON report cut before its summary is said on standard error" \
    grep -q "cannot read fmreport.jsonl in $standin: it ends before its summary" "$scratch/err"
expect fenmar_last_run_exit_code 1
expect fenmar_files 2
expect 'fenmar_file_missing_days{file="b.csv"}' 4

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    sed -n '/^fenmar/p' "$scratch/metrics"
    exit 1
fi
echo "all textfile checks passed"
