#!/bin/sh
# Sets up the example in a scratch directory and runs Fenmar there twice:
# once as the day's scheduled run, once more after a late job has written
# the file it had left stale.
#   usage: run-example.sh PROGRAM SCRATCH_DIR
set -eu
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch/feeds"
cd "$scratch"

# What the nightly jobs left: fixed names, names with today's date, an
# orders.csv that last night's job did not write (the one of two nights
# ago, 49 hours old), an empty audit.log, and no invoices.csv at all.
today=$("$program" -getdate)
head -c 20480 /dev/zero > feeds/orders.csv
touch -d "@$(( $(date +%s) - 49 * 3600 ))" feeds/orders.csv
head -c 1048576 /dev/zero > feeds/backup_$today.zip
: > feeds/audit.log
head -c 412 /dev/zero > feeds/export_$today.txt

# The list as yesterday's run would have left it: a stamp line with
# yesterday's time (100-ns ticks since 1601, low half ":" high half) before
# the first name.
ticks=$(( ($(date +%s) - 86400 + 11644473600) * 10000000 ))
stamp="$(( ticks % 4294967296 )):$(( ticks / 4294967296 ))"
awk -v stamp="$stamp" '{ print } /^PATH=feeds/ { printf "%s\r\n", stamp }' "$here/fenmar.cfg" > fenmar.cfg

echo "=== First run in $scratch"
code=0; "$program" || code=$?
echo "(exit code $code)"
echo; echo "=== fmreport.txt"; cat fmreport.txt
echo; echo "=== fenmar.cfg as the run left it"; cat fenmar.cfg

head -c 4096 /dev/zero >> feeds/orders.csv
echo; echo "=== Second run, after the late orders job wrote orders.csv, 4096 bytes longer"
code=0; "$program" || code=$?
echo "(exit code $code)"
echo; echo "=== fmreport.txt"; cat fmreport.txt
