#!/bin/sh
# The daily script for the Task Scheduler (examples/scheduling/
# fenmar-daily.cmd) run under Wine's cmd with the real fenmar.exe, its
# settings at the top changed as an administrator changes them and nothing
# else. Wine's PowerShell is a stub and it has no event log to write to: a
# stand-in powershell.exe (tests/scheduling/record_call.c) comes first on
# PATH and records each call, its command line and the settings the script
# hands over in the environment, and ends with the exit code the case
# wants. What PowerShell itself would make of them (the event's text taken
# from the file, the mail sent) cannot be run here.
#
# Cases: FEEDS with a backslash at its end, without one, with blanks, a
# drive's root; a missing file (a warning and the report mailed, a name with
# & | > in it never on a command line); a mail that fails (11, a second
# event); a failed check (an error, fenmar.log mailed); a wrong WORKDIR
# (exit code 4, an error and a mail, the credential file found beside the
# script); an event step that fails (the exit code stays, the log says why).
#
# Usage: daily_script_test.sh SCRIPT FENMAR_EXE. Skips (77) where Wine or
# the MinGW-w64 compiler is missing, except under CI=true.
set -u
script=$1
program=$2
here=$(cd "$(dirname "$0")/.." && pwd)

for tool in wine x86_64-w64-mingw32-gcc; do
    if ! command -v "$tool" > /dev/null 2>&1; then
        echo "skip - $tool is not installed"
        [ "${CI:-}" = true ] && exit 1
        exit 77
    fi
done

scratch=$(mktemp -d)
# A prefix of the test's own has its wineserver ended first, which may
# still be writing there; one given from outside is shared and left alone.
cleanup() {
    if [ "${WINEPREFIX:-}" = "$scratch/wine-prefix" ]; then
        wineserver -k > /dev/null 2>&1
        wineserver -w > /dev/null 2>&1
    fi
    rm -rf "$scratch"
    [ -n "${drive:-}" ] && rm -f "$drive"
}
trap cleanup EXIT
trap 'cleanup; exit 1' HUP INT TERM PIPE
WINEPREFIX=${WINEPREFIX:-$scratch/wine-prefix}
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
# The prefix exists before the drive letter is added to it.
wine cmd /c exit 0 > /dev/null 2>&1

failures=0
passes=0
pass() { printf "ok - %s\n" "$1"; passes=$((passes + 1)); }
fail() { printf "FAIL - %s\n" "$1"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
    description=$1; shift
    if "$@"; then pass "$description"; else fail "$description"; fi
}
# A path of this machine as Wine names it (Wine sees / as drive Z:).
windows() { printf 'Z:%s' "$1" | tr / '\\'; }
# Backslashes doubled, for a sed replacement.
escaped() { printf '%s' "$1" | sed 's#\\#\\\\#g'; }

mkdir -p "$scratch/standins" "$scratch/Fenmar/scheduling" "$scratch/temp" "$scratch/drive/feeds" \
    "$scratch/drive/my feeds"
x86_64-w64-mingw32-gcc -O -o "$scratch/standins/powershell.exe" "$here/tests/scheduling/record_call.c" || {
    echo "FAIL - the PowerShell stand-in does not build"
    exit 1
}
cp "$program" "$scratch/Fenmar/fenmar.exe"
for folder in feeds "my feeds" .; do : > "$scratch/drive/$folder/orders.csv"; done
# A drive of its own, D: as in the script where the prefix has none, so
# that FEEDS reads as an administrator writes it and its root can be FEEDS.
# A D: left by a run of this test that was killed goes first.
old=$(readlink "$WINEPREFIX/dosdevices/d:" 2> /dev/null) &&
    case $old in */drive) [ -e "$old" ] || rm -f "$WINEPREFIX/dosdevices/d:" ;; esac
letter=D
[ -e "$WINEPREFIX/dosdevices/d:" ] && letter=Q
drive=$WINEPREFIX/dosdevices/$(printf '%s' "$letter" | tr D-Q d-q):
rm -f "$drive"
ln -s "$scratch/drive" "$drive"

calls=$scratch/calls.txt
log=$scratch/Fenmar/fenmar.log
scheduling=$(windows "$scratch/Fenmar/scheduling")

# daily WORKDIR FEEDS MAIL_RC EVENT_RC: runs a copy of the script with
# these settings; sets $code. The script runs in a cmd of its own, as Task
# Scheduler starts it: Wine's "call" of a batch file loses its exit code.
daily() {
    sed -e "s#^set \"WORKDIR=.*#set \"WORKDIR=$(escaped "$1")\"\r#" \
        -e "s#^set \"FEEDS=.*#set \"FEEDS=$(escaped "$2")\"\r#" \
        "$script" > "$scratch/Fenmar/scheduling/fenmar-daily.cmd"
    printf '@echo off\r\nset "PATH=%s;%%PATH%%"\r\nset "TEMP=%s"\r\nset "FENMAR_CALLS=%s"\r\nset "FENMAR_MAIL_RC=%s"\r\nset "FENMAR_EVENT_RC=%s"\r\ncmd /c "%s\\fenmar-daily.cmd"\r\nexit /b %%ERRORLEVEL%%\r\n' \
        "$(windows "$scratch/standins")" "$(windows "$scratch/temp")" "$(windows "$calls")" "$3" "$4" \
        "$scheduling" > "$scratch/run.cmd"
    rm -f "$calls" "$scratch/temp/fenmar.log"
    (cd "$scratch" && wine cmd /c run.cmd > "$scratch/cmd.out" 2>&1) && code=0 || code=$?
}
# The value of setting NAME in call number N (1 the first) of the stand-in.
setting() { awk -v n="$1" -v name="$2" '/^call /{c++} c==n && index($0, name "=")==1 { print substr($0, length(name) + 2) }' "$calls" 2>/dev/null | tr -d '\r'; }
calls_made() { [ -f "$calls" ] && grep -c '^call ' "$calls" || echo 0; }
call_line() { awk -v n="$1" '/^call /{c++; if (c==n) print}' "$calls"; }

workdir=$(windows "$scratch/Fenmar")
feeds="$letter:\\feeds"
blanks="$letter:\\my feeds"

# FEEDS in every form: each finds its file, exit code 0, nothing sent.
printf 'orders.csv\r\n' > "$scratch/Fenmar/fenmar.cfg"
for row in "$feeds\\|$feeds\\" "$feeds|$feeds\\" "$blanks\\|$blanks\\" "$blanks|$blanks\\" "$letter:\\|$letter:\\"; do
    given=${row%%|*}
    shown=${row#*|}
    daily "$workdir" "$given" 0 0
    check "FEEDS=$given: exit code 0" test "$code" -eq 0
    check "FEEDS=$given: orders.csv found under $shown" \
        grep -Fq "Looking for ${shown}orders.csv... FOUND." "$log"
    check "FEEDS=$given: no event, no mail" test "$(calls_made)" -eq 0
done

# A missing file: a warning with ID 1 from the report, then the report mailed.
printf 'orders.csv\r\na&b|c>d.log\r\n' > "$scratch/Fenmar/fenmar.cfg"
daily "$workdir" "$feeds" 0 0
check "a missing file: exit code 1" test "$code" -eq 1
check "a missing file: an event and a mail" test "$(calls_made)" -eq 2
check "a missing file: a warning with ID 1, its text from fmreport.txt" \
    test "$(setting 1 EVENTTYPE) $(setting 1 EVENTID) $(setting 1 EVENTFROM) $(setting 1 EVENTFILE)" = \
         "Warning 1 report $workdir\\fmreport.txt"
check "the report names the file as the list does" grep -Fq 'a&b|c>d.log' "$scratch/Fenmar/fmreport.txt"
check "no name of the list on a command line" sh -c '! grep "^call " "$1" | grep -Fq "a&b"' - "$calls"
check "a missing file: fmreport.txt mailed, the login from beside the script" \
    test "$(setting 2 BODYFILE)|$(setting 2 SMTPCREDENTIAL)" = "$workdir\\fmreport.txt|$scheduling\\smtp-credential.xml"
check "the mail is read as UTF-8" sh -c 'call_line() { awk -v n="$1" "/^call /{c++; if (c==n) print}" "$2"; }
    call_line 2 "$1" | grep -Fq "Get-Content -Raw -Encoding UTF8" && call_line 2 "$1" | grep -Fq "Encoding = [System.Text.Encoding]::UTF8"' - "$calls"

# The mail fails: 11, and an error with ID 11 from what the mail step printed.
daily "$workdir" "$feeds" 1 0
check "a failed mail: exit code 11 ($code)" test "$code" -eq 11
check "a failed mail: a second event, an error with ID 11 from mail.log" \
    test "$(calls_made) $(setting 3 EVENTTYPE) $(setting 3 EVENTID) $(setting 3 EVENTFROM) $(setting 3 EVENTFILE)" = \
         "3 Error 11 mail $workdir\\mail.log"
check "a failed mail: fenmar.log says so" sh -c 'tr -d "\r" < "$1" | grep -q "^Mail \"Fenmar: files missing, stale or too small on .*\" to .*: exit code 1$" &&
    grep -q "^stand-in: exit code 1" "$1"' - "$log"

# The check fails (no list): an error with ID 4 from fenmar.log, which is mailed.
rm -f "$scratch/Fenmar/fenmar.cfg"
daily "$workdir" "$feeds" 0 0
check "no fenmar.cfg: exit code 4 ($code)" test "$code" -eq 4
check "no fenmar.cfg: an error with ID 4, its text from fenmar.log; fenmar.log mailed" \
    test "$(setting 1 EVENTTYPE) $(setting 1 EVENTID) $(setting 1 EVENTFROM) $(setting 1 EVENTFILE)|$(setting 2 BODYFILE)" = \
         "Error 4 log $workdir\\fenmar.log|$workdir\\fenmar.log"
check "no fenmar.cfg: the console output is in fenmar.log" grep -q "configuration file not found" "$log"
# The event step comes right after the run: the last line the run wrote,
# the one PowerShell takes as the event's text, is the run's reason line.
check "no fenmar.cfg: the event step read fenmar.log when its last line was the run's reason" \
    sh -c 'tr -d "\r" < "$1" | awk "/^stand-in: exit code/ { print previous; exit } NF { previous = \$0 }" |
           grep -q "^fenmar: fenmar.cfg in .*: "' - "$log"

# A wrong WORKDIR: 4, an error, and %TEMP%\fenmar.log mailed.
daily "$(windows "$scratch/Fenmr")" "$feeds" 0 0
check "a wrong WORKDIR: exit code 4 ($code)" test "$code" -eq 4
check "a wrong WORKDIR: an error with ID 4 that names it" \
    test "$(setting 1 EVENTTYPE) $(setting 1 EVENTID) $(setting 1 EVENTFROM) $(setting 1 WORKDIR)" = \
         "Error 4 workdir $(windows "$scratch/Fenmr")"
check "a wrong WORKDIR: %TEMP%\\fenmar.log mailed, the login from beside the script" \
    test "$(setting 2 BODYFILE)|$(setting 2 SMTPCREDENTIAL)" = \
         "$(windows "$scratch/temp")\\fenmar.log|$scheduling\\smtp-credential.xml"
check "a wrong WORKDIR: %TEMP%\\fenmar.log says why, and the mail's outcome" \
    sh -c 'grep -q "holds no fenmar.exe" "$1" && grep -q "^Mail .*: exit code 0" "$1"' - "$scratch/temp/fenmar.log"
check "a wrong WORKDIR: nothing written in the other folders" test ! -e "$scratch/Fenmr"

# The event step fails: the exit code is the run's, fenmar.log says why.
printf 'gone.csv\r\n' > "$scratch/Fenmar/fenmar.cfg"
daily "$workdir" "$feeds" 0 1
check "a failed event step: exit code 1 still" test "$code" -eq 1
check "a failed event step: its output in fenmar.log" grep -q "^stand-in: exit code 1" "$log"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
