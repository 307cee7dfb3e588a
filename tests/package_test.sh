#!/bin/sh
# Tries the packages out the way a user gets them.
#   usage: package_test.sh PACKAGE.deb [PACKAGE.zip]
# The .deb is checked by lintian (no E: or W: line may remain, nor any
# hardening-no-* tag) and unpacked into a scratch root (dpkg-deb -x); the
# program found there must answer -getdate and -history and do a whole run
# on the example list, which must be the README's first list. The
# scheduling examples are checked too: the systemd units with
# systemd-analyze verify, the crontab line and the service's run and mail
# steps by running them with a stand-in for mail(1), the task XML for being
# well-formed. Then, as root, the package's life cycle for real: dpkg
# installs it, the timer is enabled as an admin enables it (systemctl works
# on the unit files without systemd running), the installed service is
# rated by `systemd-analyze security --offline=yes`, the monitoring plugin
# and a run as the service's user are tried, /etc/default/fenmar is
# edited and kept through an upgrade, the unit's and the crontab's command
# lines are run as systemd and cron run them (ExecStart and the crontab
# line as fenmar, ExecStopPost as root, a stand-in mail(1) first on PATH)
# with links that the account fenmar planted at fmreport.txt and
# fenmar.log to a file only root may read, and the package is removed
# and purged: nothing of it may be left but the user fenmar and
# /var/lib/fenmar. Under CI=true a machine where that cannot be done fails.
# A .zip must hold the Windows files, fenmar.exe with its version resource;
# where Wine is installed, fenmar.exe and fenmar-daily.cmd from it are run
# too (WINEPREFIX is used when set). KEEP_SCRATCH=1 keeps the scratch
# directory for a look after a failure.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
installed=
# A package installed by the life-cycle test is purged again however the
# test ends.
trap '[ -z "$installed" ] || dpkg -P fenmar > /dev/null 2>&1; [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
failures=0

pass() { echo "ok   - $1"; }
fail() { echo "FAIL - $1"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
    description=$1; shift
    if "$@"; then pass "$description"; else fail "$description"; fi
}

# mail(1) stand-in: records its arguments and the message it was given.
fakebin=$scratch/bin
mkdir -p "$fakebin"
cat > "$fakebin/mail" <<'EOF'
#!/bin/sh
{ echo "args: $*"; cat; } >> "$FAKE_MAILBOX"
EOF
chmod +x "$fakebin/mail"
FAKE_MAILBOX=$scratch/mailbox
export FAKE_MAILBOX

check_deb() {
    deb=$1
    root=$scratch/root
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
    check "package is named fenmar" \
        test "$(dpkg-deb -f "$deb" Package)" = fenmar
    if command -v lintian > /dev/null 2>&1; then
        # Root is told that lintian prefers not to run as root; that line
        # goes to standard error and is no finding.
        lintian -I "$deb" > "$scratch/lintian" 2> "$scratch/lintian.err"
        check "lintian reports no error and no warning" \
            sh -c '! grep "^[EW]: " "$1"' - "$scratch/lintian"
        check "lintian finds the program hardened (no hardening-no-* tag)" \
            sh -c '! grep "hardening-no-" "$1"' - "$scratch/lintian"
        grep -v "^running with root privileges" "$scratch/lintian.err" || :
    else
        fail "lintian is not installed (apt-get install lintian)"
    fi
    for path in usr/bin/fenmar usr/share/man/man1/fenmar.1.gz \
                usr/share/man/man1/check_fenmar.1.gz usr/share/man/man1/fenmar-textfile.1.gz \
                usr/share/doc/fenmar/README.md usr/share/doc/fenmar/fenmar.cfg \
                usr/share/doc/fenmar/copyright usr/share/doc/fenmar/changelog.Debian.gz \
                lib/systemd/system/fenmar.service lib/systemd/system/fenmar.timer \
                lib/systemd/system/fenmar@.service lib/systemd/system/fenmar@.timer etc/default/fenmar \
                usr/share/doc/fenmar/scheduling/crontab \
                usr/share/doc/fenmar/monitoring/README.md \
                usr/share/doc/fenmar/monitoring/check_fenmar \
                usr/share/doc/fenmar/monitoring/fenmar-textfile \
                usr/share/doc/fenmar/monitoring/fenmar_report.py \
                usr/share/doc/fenmar/monitoring/fmreport.schema.json \
                usr/share/doc/fenmar/monitoring/fmreport.sample.jsonl \
                usr/share/doc/fenmar/monitoring/dry-run.sample.jsonl \
                usr/lib/nagios/plugins/check_fenmar usr/libexec/fenmar/check_fenmar \
                usr/libexec/fenmar/fenmar-textfile usr/libexec/fenmar/fenmar_report.py; do
        check "package holds /$path" test -s "$root/$path"
    done
    program=$root/usr/bin/fenmar
    for path in usr/bin/fenmar usr/libexec/fenmar/check_fenmar usr/libexec/fenmar/fenmar-textfile; do
        check "/$path is executable" test -x "$root/$path"
    done
    check "/usr/lib/nagios/plugins/check_fenmar is a relative link to the plugin in /usr/libexec/fenmar" \
        test "$(readlink "$root/usr/lib/nagios/plugins/check_fenmar")" = ../../../libexec/fenmar/check_fenmar
    check "the package depends on python3 and recommends the scripts' libraries" \
        sh -c 'dpkg-deb -f "$1" Depends | grep -q "python3" &&
               [ "$(dpkg-deb -f "$1" Recommends)" = "python3-nagiosplugin, python3-prometheus-client" ]' - "$deb"
    check "the copyright file holds the licence of LICENSE" \
        sh -c 'grep -q "^License: Expat$" "$1" &&
               grep -q "^Copyright: 2026 the Fenmar developers$" "$1" &&
               grep -q "^ THE SOFTWARE IS PROVIDED \"AS IS\"" "$1"' - "$root/usr/share/doc/fenmar/copyright"
    check "the changelog names this version" \
        sh -c 'zcat "$1" | head -n 1 | grep -q "^fenmar ($2) "' - \
        "$root/usr/share/doc/fenmar/changelog.Debian.gz" "$(dpkg-deb -f "$deb" Version)"
    check "the manual page is compressed without a name or time stamp" \
        sh -c 'zcat "$1" | cmp -s - "$2" && [ "$(od -An -tu4 -j4 -N4 "$1" | tr -d " ")" = 0 ]' - \
        "$root/usr/share/man/man1/fenmar.1.gz" "$here/doc/fenmar.1"

    # Every reason a dry run's verdict gives, as the program words it, is
    # in the README's table and in the manual page.
    sed -n 's/^constexpr std::string_view Forecast[A-Za-z]* = "\(.*\)";$/\1/p' "$here/app/console_text.h" \
        > "$scratch/wordings"
    check "the program has verdict wordings to look for" test "$(wc -l < "$scratch/wordings")" -ge 8
    while IFS= read -r wording; do
        check "the README and the manual page name the verdict's \"$wording\"" \
            sh -c 'grep -qF -- "$1" "$2" && sed "s/\\\\-/-/g" "$3" | grep -qF -- "$1"' - "$wording" \
            "$here/README.md" "$here/doc/fenmar.1"
    done < "$scratch/wordings"

    # The switches touch no file: run them in an empty directory.
    empty=$scratch/empty
    mkdir -p "$empty"
    before=$(date +%m-%d-%Y)
    answer=$(cd "$empty" && "$program" -getdate) && code=0 || code=$?
    after=$(date +%m-%d-%Y)
    check "-getdate ends with exit code 0" test "$code" -eq 0
    check "-getdate prints today's date alone ($answer)" \
        sh -c '[ "$1" = "$2" ] || [ "$1" = "$3" ]' - "$answer" "$before" "$after"

    (cd "$empty" && "$program" -history) > "$scratch/history" && code=0 || code=$?
    check "-history ends with exit code 0" test "$code" -eq 0
    check "-history shows the banner and the title" \
        sh -c 'head -n 2 "$1" | tail -n 1 | grep -q "^Fenmar v1.0" &&
               grep -qx -- "-                    History                    -" "$1"' - "$scratch/history"
    check "-history ends with its last entry" \
        sh -c 'tail -n 2 "$1" | head -n 1 | grep -qx "+ Program can be ran multiple times in the same day."' - "$scratch/history"
    check "the switches leave the working directory empty" \
        test -z "$(ls -A "$empty")"

    # The example list is the README's first one: the indented block with
    # a PATH= line under "## A first fenmar.cfg".
    awk '/^## / { if (in_section) exit; in_section = ($0 == "## A first fenmar.cfg"); next }
         in_section && /^    / { block = block substr($0, 5) "\n"; next }
         in_section { if (block ~ /(^|\n)PATH=/) { printf "%s", block; exit } block = "" }' \
        "$here/README.md" > "$scratch/readme-list"
    check "the example list is the README's first list" \
        sh -c '[ -s "$1" ] && cmp -s "$1" "$2"' - "$scratch/readme-list" "$root/usr/share/doc/fenmar/fenmar.cfg"

    # A whole run on the example list that comes with the package, its
    # PATH= line pointed at a scratch directory; the files are new and of
    # the 1 KiB that its size rule wants.
    work=$scratch/work
    mkdir -p "$work/feeds"
    sed "s#^PATH=.*#PATH=$work/feeds#" "$root/usr/share/doc/fenmar/fenmar.cfg" > "$work/fenmar.cfg"
    today=$("$program" -getdate)
    : > "$work/feeds/orders.csv"
    head -c 1024 /dev/zero > "$work/feeds/backup_$today.zip"
    head -c 1024 /dev/zero > "$work/feeds/export_1.txt"
    (cd "$work" && "$program") > "$scratch/run" && code=0 || code=$?
    check "a run on the example list ends with 0 (every file is there, new and large enough)" test "$code" -eq 0
    check "the run reports every entry" \
        sh -c 'grep -q "^MRV Fenmar Report for $2 at " "$1/fmreport.txt" &&
               [ "$(grep -c "Filesize = " "$1/fmreport.txt")" -eq 3 ]' - "$work" "$today"
    rm "$work/feeds/export_1.txt"
    (cd "$work" && "$program") > "$scratch/run" && code=0 || code=$?
    check "a second run without the export ends with 1" test "$code" -eq 1
    check "the second run reports the export missing" \
        grep -q "^export_\*\.txt  *.\*\*\*LOGS MISSING 1 day(s)\*\*\*" "$work/fmreport.txt"
    # Its rules: with the export back, an orders.csv last changed two days
    # ago is stale and a cut-off backup too small.
    head -c 1024 /dev/zero > "$work/feeds/export_1.txt"
    touch -d "@$(( $(date +%s) - 49 * 3600 ))" "$work/feeds/orders.csv"
    head -c 1023 /dev/zero > "$work/feeds/backup_$today.zip"
    (cd "$work" && "$program") > "$scratch/run" && code=0 || code=$?
    check "a run with a stale orders.csv and a cut-off backup ends with 1" test "$code" -eq 1
    check "the report marks orders.csv stale and the backup too small" \
        sh -c 'tr -d "\r" < "$1" | grep -q "^orders\.csv .*Change = 0.\*\*\*STALE 49 hour(s)\*\*\*$" &&
               tr -d "\r" < "$1" | grep -q "^backup_$2\.zip .*Change = -1.\*\*\*TOO SMALL, under 1024 bytes\*\*\*$"' \
        - "$work/fmreport.txt" "$today"
    check "the run leaves no temporary file" \
        sh -c '! [ -e "$1/fenmar.tmp" ] && ! [ -e "$1/fmreport.tmp" ]' - "$work"

    if command -v groff > /dev/null 2>&1; then
        for page in fenmar check_fenmar fenmar-textfile; do
            check "the manual page $page(1) formats without warnings" \
                sh -c '[ -z "$(zcat "$1" | groff -man -ww -z 2>&1)" ]' - "$root/usr/share/man/man1/$page.1.gz"
        done
    else
        echo "skip - groff is not installed: manual page not formatted"
    fi

    # A plain install under a prefix of one's own leaves out what belongs to
    # the package alone: the system units and the lintian overrides.
    build=$(cd "$(dirname "$deb")/.." && pwd)
    if [ -f "$build/cmake_install.cmake" ]; then
        cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
        check "cmake --install under a prefix installs no system unit and no lintian override" \
            sh -c '[ -x "$1/bin/fenmar" ] && [ ! -e "$1/lib/systemd" ] && [ ! -e "$1/share/lintian" ]' \
            - "$scratch/prefix"
    fi

    check_systemd "$root"
    check_cron "$root"
}

check_systemd() {
    root=$1
    units=$scratch/units
    mkdir -p "$units"
    sed "s#/usr/bin/fenmar#$root/usr/bin/fenmar#" \
        "$root/lib/systemd/system/fenmar.service" > "$units/fenmar.service"
    sed "s#/usr/bin/fenmar#$root/usr/bin/fenmar#" \
        "$root/lib/systemd/system/fenmar@.service" > "$units/fenmar@.service"
    cp "$root/lib/systemd/system/fenmar.timer" "$root/lib/systemd/system/fenmar@.timer" "$units/"
    control=$scratch/control
    mkdir -p "$control"
    dpkg-deb -e "$deb" "$control"
    check "the postinst makes the system user fenmar" \
        grep -q "adduser --system --group --home /var/lib/fenmar" "$control/postinst"
    check "the maintainer scripts handle the units with deb-systemd-helper and deb-systemd-invoke only" \
        sh -c 'for script in postinst prerm postrm; do [ -x "$1/$script" ] || exit 1; done
               ! grep -h "systemctl" "$1/postinst" "$1/prerm" "$1/postrm" | grep -vq "daemon-reload"' - "$control"
    check "fenmar.service runs as fenmar" grep -qx "User=fenmar" "$units/fenmar.service"
    check "fenmar.service reads /etc/default/fenmar, the instances /etc/default/fenmar-NAME" \
        sh -c 'grep -qx "EnvironmentFile=-/etc/default/fenmar" "$1/fenmar.service" &&
               grep -qx "EnvironmentFile=-/etc/default/fenmar-%i" "$1/fenmar@.service"' - "$units"
    check "fenmar.service and its template stop a run after an hour" \
        sh -c 'grep -qx "TimeoutStartSec=1h" "$1/fenmar.service" && grep -qx "TimeoutStartSec=1h" "$1/fenmar@.service"' - "$units"
    check "/etc/default/fenmar sets the directory and the address the unit defaults to" \
        sh -c 'grep -qx "FENMAR_DIRECTORY=/srv/feeds/" "$1" && grep -qx "FENMAR_MAILTO=root" "$1" &&
               grep -qx "Environment=FENMAR_DIRECTORY=/srv/feeds/ FENMAR_MAILTO=root" "$2/fenmar.service"' \
        - "$root/etc/default/fenmar" "$units"
    if command -v systemd-analyze > /dev/null 2>&1; then
        # The units name man:fenmar(1); let man find the packaged page. An
        # unknown key is only a warning to systemd-analyze, so any output
        # counts as a failure here.
        check "systemd-analyze verify accepts fenmar.service and fenmar.timer silently" \
            sh -c 'cd "$1" && out=$(MANPATH="$2/usr/share/man:" systemd-analyze verify ./fenmar.service ./fenmar.timer 2>&1) &&
                   [ -z "$out" ] || { echo "$out"; false; }' - "$units" "$root"
        check "systemd-analyze verify accepts an instance of fenmar@.service and fenmar@.timer silently" \
            sh -c 'cd "$1" && out=$(MANPATH="$2/usr/share/man:" systemd-analyze verify ./fenmar@billing.service ./fenmar@billing.timer 2>&1) &&
                   [ -z "$out" ] || { echo "$out"; false; }' - "$units" "$root"
    else
        echo "skip - systemd-analyze is not present: units not verified"
    fi

    # The service's run and mail steps, as systemd hands them to the shell:
    # continued lines joined, "$$" made "$", the "+" of full privileges
    # dropped.
    unit_script() {  # unit_script KEY [UNIT]
        sed -e ':a' -e '/\\$/N; s/\\\n/ /; ta' "${2:-$units/fenmar.service}" |
            sed -n "s/^$1=+\\{0,1\\}\\/bin\\/sh -c '\\(.*\\)'\$/\\1/p" | sed 's/\$\$/$/g'
    }
    run_script=$(unit_script ExecStart)
    # Here the mail step reads the files as the account that runs the test;
    # the life cycle below runs it as the unit has it, as the user fenmar.
    script=$(unit_script ExecStopPost | sed "s/--reuid=fenmar --regid=fenmar/--reuid=$(id -u) --regid=$(id -g)/")
    # The unit's settings as systemd hands them on: its defaults.
    unit_env=$(sed -n 's/^Environment=//p' "$units/fenmar.service")
    check "fenmar.service runs fenmar through a shell that keeps its output" test -n "$run_script"
    check "fenmar.service has a mail step" test -n "$script"
    mailwork=$scratch/mailwork
    mkdir -p "$mailwork"
    # The run step in a directory without fenmar.cfg: exit code 4, the
    # console output both in fenmar.log and on standard output.
    (cd "$mailwork" && env $unit_env sh -c "$run_script") > "$scratch/service-out" && code=0 || code=$?
    check "service run step passes fenmar's exit code on (4 without fenmar.cfg)" test "$code" -eq 4
    check "service run step keeps the output in fenmar.log and prints it" \
        sh -c 'grep -q "configuration file not found" "$1/fenmar.log" && cmp -s "$1/fenmar.log" "$2"' - \
        "$mailwork" "$scratch/service-out"
    printf 'the report\r\n' > "$mailwork/fmreport.txt"
    for status in 0 1 4 ""; do
        rm -f "$FAKE_MAILBOX"
        (cd "$mailwork" && env $unit_env EXIT_STATUS=$status SERVICE_RESULT=exit-code PATH="$fakebin:$PATH" sh -c "$script")
        case $status in
            0) check "service, exit code 0: no mail" test ! -e "$FAKE_MAILBOX" ;;
            1) check "service, exit code 1: fmreport.txt is mailed to root" \
                   sh -c 'grep -q "^args: -s Fenmar: files missing, stale or too small on .* root$" "$1" &&
                          grep -q "the report" "$1"' - "$FAKE_MAILBOX" ;;
            4) check "service, exit code 4: the notice holds the exit code and the last lines of the output" \
                   sh -c 'grep -q "^args: -s Fenmar: check failed" "$1" && grep -q "exit code 4" "$1" &&
                          grep -q "configuration file not found" "$1"' - "$FAKE_MAILBOX" ;;
            "") check "service that did not start: a failure notice is mailed" \
                   sh -c 'grep -q "^args: -s Fenmar: check failed" "$1" && grep -q "exit code none" "$1"' - "$FAKE_MAILBOX" ;;
        esac
    done
}

check_cron() {
    root=$1
    # The crontab line's command, pointed at a scratch directory and the
    # packaged program.
    cronwork=$scratch/cron
    mkdir -p "$cronwork/feeds"
    line=$(grep -v "^#" "$root/usr/share/doc/fenmar/scheduling/crontab" | grep .)
    check "the crontab line is an /etc/cron.d line that runs as fenmar" \
        test "$(echo "$line" | awk '{ print $6 }')" = fenmar
    # The settings file of the machine is left out: the line's defaults.
    command=$(echo "$line" |
              sed -e 's/^\([^ ]* *\)\{6\}//' \
                  -e "s#/var/lib/fenmar#$cronwork#" \
                  -e "s#/etc/default/fenmar#$cronwork/default#g" \
                  -e "s#/srv/feeds/#$cronwork/feeds/#" \
                  -e "s#/usr/bin/fenmar#$root/usr/bin/fenmar#")
    printf ';MAXAGE=26h\r\npresent.log\r\nabsent.log\r\n' > "$cronwork/fenmar.cfg"
    : > "$cronwork/feeds/present.log"
    rm -f "$FAKE_MAILBOX"
    PATH="$fakebin:$PATH" sh -c "$command"
    check "crontab line: a missing file mails fmreport.txt to root" \
        sh -c 'grep -q "^args: -s Fenmar: files missing, stale or too small on .* root$" "$1" &&
               grep -q "^absent.log .*LOGS MISSING" "$1"' - "$FAKE_MAILBOX"
    : > "$cronwork/feeds/absent.log"
    rm -f "$FAKE_MAILBOX"
    PATH="$fakebin:$PATH" sh -c "$command"
    check "crontab line: all files found, no mail" test ! -e "$FAKE_MAILBOX"
    touch -d "@$(( $(date +%s) - 49 * 3600 ))" "$cronwork/feeds/present.log"
    PATH="$fakebin:$PATH" sh -c "$command"
    check "crontab line: a stale file mails fmreport.txt" \
        sh -c 'grep -q "^args: -s Fenmar: files missing, stale or too small on " "$1" &&
               grep -q "^present.log .*STALE 49 hour(s)" "$1"' - "$FAKE_MAILBOX"
    # The settings file, where there is one, changes the address and the
    # directory: here one where the stale file is not.
    mkdir -p "$cronwork/other"
    : > "$cronwork/other/present.log"
    : > "$cronwork/other/absent.log"
    printf 'FENMAR_DIRECTORY=%s/other/\nFENMAR_MAILTO=ops@example.org\n' "$cronwork" > "$cronwork/default"
    rm -f "$FAKE_MAILBOX"
    printf ';MAXAGE=26h\r\npresent.log\r\nabsent.log\r\ngone.log\r\n' > "$cronwork/fenmar.cfg"
    PATH="$fakebin:$PATH" sh -c "$command"
    check "crontab line: the settings file's directory and address are used" \
        sh -c 'grep -q "^args: -s Fenmar: files missing, stale or too small on .* ops@example.org$" "$1" &&
               grep -q "^gone.log .*LOGS MISSING" "$1" && ! grep -q "STALE" "$1"' - "$FAKE_MAILBOX"
    rm "$cronwork/default"
    rm -f "$FAKE_MAILBOX"
    rm "$cronwork/fenmar.cfg"
    PATH="$fakebin:$PATH" sh -c "$command"
    check "crontab line: no fenmar.cfg (exit code 4) mails the console output" \
        sh -c 'grep -q "^args: -s Fenmar: check failed (exit code 4)" "$1" && grep -q "configuration file not found" "$1"' - "$FAKE_MAILBOX"
}

# Where a part of the test cannot be done on this machine: a skip, but a
# failure under CI=true.
not_here() {
    if [ "${CI:-}" = true ]; then fail "$1"; else echo "skip - $1"; fi
}

# The paths a package may touch, to compare before and after its life.
snapshot() {
    find /etc /usr/lib/systemd /usr/bin /usr/lib/nagios /usr/libexec /usr/share/doc /usr/share/man/man1 \
         /usr/share/lintian /var/lib/systemd /var/lib/dpkg/info 2> /dev/null | sort
}

# The package's life cycle on this machine, for real: installed by dpkg,
# the timer enabled as an admin enables it, a run as the service's user and
# the plugin on it, then removed and purged. Left behind may be only the
# user fenmar and /var/lib/fenmar with the admin's list (and the backups of
# the account files that adduser writes); the test then takes those away
# too, when it made them.
check_life_cycle() {
    deb=$1
    if [ "$(id -u)" != 0 ] || ! command -v dpkg > /dev/null 2>&1 || ! command -v systemctl > /dev/null 2>&1; then
        not_here "the package's life cycle needs root, dpkg and systemctl: not tried"
        return
    fi
    if dpkg-query -W -f '${Status}\n' fenmar 2> /dev/null | grep -Eq "ok installed|config-files"; then
        not_here "fenmar is installed on this machine already: the package's life cycle is not tried"
        return
    fi
    had_user=$(getent passwd fenmar > /dev/null && echo yes || :)
    had_state=$([ -e /var/lib/fenmar ] && echo yes || :)
    snapshot > "$scratch/before"
    if ! dpkg -i "$deb" > "$scratch/dpkg.log" 2>&1; then
        cat "$scratch/dpkg.log"
        fail "dpkg installs the package"
        dpkg -P fenmar > /dev/null 2>&1 || :
        return
    fi
    installed=yes
    pass "dpkg installs the package"
    service=/lib/systemd/system/fenmar.service
    check "the postinst made the system user fenmar" \
        sh -c 'getent passwd fenmar | grep -q "^fenmar:x:[0-9]*:[0-9]*:[^:]*:/var/lib/fenmar:"'
    check "the installed timer is not enabled" test "$(systemctl is-enabled fenmar.timer 2> /dev/null)" = disabled

    # The sandbox of the installed service, rated as systemd rates it.
    if command -v systemd-analyze > /dev/null 2>&1; then
        systemd-analyze security --offline=yes "$service" > "$scratch/security" 2>&1 || :
        exposure=$(sed -n 's/^.*Overall exposure level for fenmar.service: \([0-9.]*\) .*$/\1/p' "$scratch/security")
        check "systemd-analyze security rates the installed fenmar.service 2.5 or less (${exposure:-no rating})" \
            awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.5) }'
        check "systemd-analyze verify accepts the installed units silently" \
            sh -c 'out=$(systemd-analyze verify "$1" /lib/systemd/system/fenmar.timer 2>&1) && [ -z "$out" ] ||
                   { echo "$out"; false; }' - "$service"
    else
        not_here "systemd-analyze is not present: the installed units are not rated"
    fi

    # The admin's steps of the README: the state directory and a list, a
    # run as the service's user with the unit's umask, the timer enabled.
    feeds=$scratch/life-feeds
    mkdir -p "$feeds"
    chmod 755 "$scratch"
    : > "$feeds/present.csv"
    printf 'present.csv\r\n' > "$scratch/life.cfg"
    install -d -o fenmar -g fenmar /var/lib/fenmar
    install -o fenmar -g fenmar -m 644 "$scratch/life.cfg" /var/lib/fenmar/fenmar.cfg
    umask=$(sed -n 's/^UMask=//p' "$service")
    setpriv --reuid=fenmar --regid=fenmar --init-groups \
        sh -c 'umask "$1" && cd /var/lib/fenmar && /usr/bin/fenmar "$2"' - "${umask:-0077}" "$feeds/" \
        > /dev/null && code=0 || code=$?
    check "a run as the user fenmar with the unit's umask ends with 0" test "$code" -eq 0
    check "the run leaves fenmar.cfg, fmreport.txt and fmreport.jsonl readable by all (the unit's UMask=$umask)" \
        sh -c '[ "$(stat -c %a /var/lib/fenmar/fenmar.cfg /var/lib/fenmar/fmreport.txt /var/lib/fenmar/fmreport.jsonl)" = \
                 "$(printf "644\n644\n644")" ]'
    if /usr/bin/python3 -c 'import nagiosplugin' 2> /dev/null; then
        answer=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
            /usr/lib/nagios/plugins/check_fenmar -d /var/lib/fenmar -r) && code=0 || code=$?
        check "the installed plugin, as another user, reads the run's report: OK" \
            sh -c '[ "$1" -eq 0 ] && case "$2" in "FENMAR OK - 1 file present | "*) true;; *) false;; esac' \
            - "$code" "$answer"
    else
        not_here "python3-nagiosplugin is not installed: the installed plugin is not run"
    fi
    check_settings_and_links "$deb" "$service" "$feeds"
    systemctl enable fenmar.timer > /dev/null 2>&1
    check "systemctl enable fenmar.timer links it into timers.target.wants" \
        test -L /etc/systemd/system/timers.target.wants/fenmar.timer

    dpkg -r fenmar > "$scratch/dpkg.log" 2>&1 && code=0 || code=$?
    check "dpkg removes the package" sh -c '[ "$1" -eq 0 ] && [ ! -e /usr/bin/fenmar ]' - "$code"
    dpkg -P fenmar > "$scratch/dpkg.log" 2>&1 && code=0 || code=$?
    check "dpkg purges the package" test "$code" -eq 0
    installed=
    snapshot > "$scratch/after"
    comm -13 "$scratch/before" "$scratch/after" |
        grep -Ev '^/etc/(passwd|group|shadow|gshadow)-$' > "$scratch/left" || :
    check "nothing of the package is left after the purge" test ! -s "$scratch/left"
    sed 's/^/     left: /' "$scratch/left"
    comm -23 "$scratch/before" "$scratch/after" > "$scratch/gone"
    check "the purge takes nothing that was there before" test ! -s "$scratch/gone"
    sed 's/^/     gone: /' "$scratch/gone"
    check "no link to a fenmar unit is left in /etc/systemd" \
        test -z "$(find /etc/systemd -name 'fenmar*' 2> /dev/null)"
    check "the user fenmar and /var/lib/fenmar with the admin's list stay" \
        sh -c 'getent passwd fenmar > /dev/null && [ -f /var/lib/fenmar/fenmar.cfg ]'

    # What the test made itself goes again.
    [ -n "$had_state" ] || rm -rf /var/lib/fenmar
    if [ -z "$had_user" ]; then
        userdel fenmar 2> /dev/null || deluser --system fenmar > /dev/null 2>&1 || :
        getent group fenmar > /dev/null && groupdel fenmar 2> /dev/null || :
    fi
}

# The settings file and the mail steps on the installed package, with the
# user fenmar. systemd and cron do not run here: the unit's command lines
# are run as systemd runs them (ExecStart as fenmar with the unit's umask
# and settings, ExecStopPost as root), the crontab line as the user its
# user field names, each with the stand-in mail(1) first on PATH.
check_settings_and_links() {
    deb=$1 service=$2 feeds=$3
    check "/etc/default/fenmar is a conffile of the package" \
        sh -c 'dpkg-query -W -f="\${Conffiles}\n" fenmar | grep -q "^ /etc/default/fenmar [0-9a-f]*$"'
    sed -i -e "s#^FENMAR_DIRECTORY=.*#FENMAR_DIRECTORY=$feeds/#" \
           -e "s#^FENMAR_MAILTO=.*#FENMAR_MAILTO=ops@example.org#" /etc/default/fenmar
    cp /etc/default/fenmar "$scratch/default.edited"
    dpkg -i "$deb" > "$scratch/dpkg.log" 2>&1 && code=0 || code=$?
    check "an upgrade keeps the admin's /etc/default/fenmar" \
        sh -c '[ "$1" -eq 0 ] && cmp -s /etc/default/fenmar "$2"' - "$code" "$scratch/default.edited"

    unit_script() {  # unit_script KEY: the command line as systemd hands it to the shell
        sed -e ':a' -e '/\\$/N; s/\\\n/ /; ta' "$service" |
            sed -n "s/^$1=+\\{0,1\\}\\/bin\\/sh -c '\\(.*\\)'\$/\\1/p" | sed 's/\$\$/$/g'
    }
    run_script=$(unit_script ExecStart)
    mail_script=$(unit_script ExecStopPost)
    # The environment systemd makes: Environment=, then the settings file.
    settings="$(sed -n 's/^Environment=//p' "$service") $(grep '^FENMAR_' /etc/default/fenmar | tr '\n' ' ')"
    umask=$(sed -n 's/^UMask=//p' "$service")
    as_fenmar() { setpriv --reuid=fenmar --regid=fenmar --init-groups "$@"; }
    run_step() {
        (cd /var/lib/fenmar && as_fenmar env $settings sh -c 'umask "$1"; eval "$2"' - "$umask" "$run_script") \
            > /dev/null 2>&1
    }
    mail_step() {  # mail_step EXIT_STATUS
        (cd /var/lib/fenmar && env $settings EXIT_STATUS=$1 SERVICE_RESULT=exit-code PATH="$fakebin:$PATH" \
            sh -c "$mail_script") 2> /dev/null
    }
    : > "$FAKE_MAILBOX"
    chmod 666 "$FAKE_MAILBOX"
    # What an earlier try may have left there (a link into its scratch
    # directory would keep the run from starting).
    rm -f /var/lib/fenmar/fmreport.txt /var/lib/fenmar/fenmar.log /var/lib/fenmar/fenmar.cfg.away
    printf 'present.csv\r\nabsent.csv\r\n' | as_fenmar tee /var/lib/fenmar/fenmar.cfg > /dev/null
    run_step && code=0 || code=$?
    mail_step "$code" || :
    check "the unit with the admin's settings looks in FENMAR_DIRECTORY and mails FENMAR_MAILTO" \
        sh -c '[ "$1" -eq 1 ] && grep -q "^args: -s Fenmar: files missing, stale or too small on .* ops@example.org$" "$2" &&
               grep -q "^present.csv .*Filesize = " "$2" && grep -q "^absent.csv .*LOGS MISSING" "$2"' \
        - "$code" "$FAKE_MAILBOX"

    # A file only root may read, and links to it that the account fenmar
    # puts at the names the mail steps read and the runs write.
    secret=$scratch/root-only
    printf 'ROOT-ONLY-CONTENT\n' > "$secret"
    chmod 600 "$secret"
    cp "$secret" "$scratch/root-only.copy"
    plant() {
        for name in fmreport.txt fenmar.log; do
            as_fenmar ln -sfn "$secret" "/var/lib/fenmar/$name"
        done
    }
    plant
    : > "$FAKE_MAILBOX"
    mail_step 1 || :
    mail_step 4 || :
    check "the unit's mail step through planted links mails, but nothing of the root-only target" \
        sh -c '[ "$(grep -c "^args: -s Fenmar: " "$1")" -eq 2 ] && ! grep -q ROOT-ONLY "$1"' - "$FAKE_MAILBOX"
    run_step || :
    check "the unit's run step writes nothing into the target of a planted fenmar.log" \
        cmp -s "$secret" "$scratch/root-only.copy"

    cron=$(grep -v "^#" /usr/share/doc/fenmar/scheduling/crontab | grep .)
    cron_user=$(echo "$cron" | awk '{ print $6 }')
    cron_command=$(echo "$cron" | sed 's/^\([^ ]* *\)\{6\}//')
    cron_step() {
        setpriv --reuid="$cron_user" --regid="$cron_user" --init-groups \
            env PATH="$fakebin:$PATH" FAKE_MAILBOX="$FAKE_MAILBOX" sh -c "$cron_command" > /dev/null 2>&1
    }
    rm -f /var/lib/fenmar/fmreport.txt /var/lib/fenmar/fenmar.log
    : > "$FAKE_MAILBOX"
    cron_step || :
    check "the crontab line as its user, with the settings file, mails FENMAR_MAILTO the report" \
        sh -c 'grep -q "^args: -s Fenmar: files missing, stale or too small on .* ops@example.org$" "$1" &&
               grep -q "^present.csv .*Filesize = " "$1"' - "$FAKE_MAILBOX"
    # A failed run (no list) mails fenmar.log: here a planted link.
    as_fenmar mv /var/lib/fenmar/fenmar.cfg /var/lib/fenmar/fenmar.cfg.away
    plant
    : > "$FAKE_MAILBOX"
    cron_step || :
    check "the crontab line through planted links writes and mails nothing of the root-only target" \
        sh -c 'cmp -s "$1" "$2" && ! grep -q ROOT-ONLY "$3"' - "$secret" "$scratch/root-only.copy" "$FAKE_MAILBOX"
    rm -f /var/lib/fenmar/fmreport.txt /var/lib/fenmar/fenmar.log
    as_fenmar mv /var/lib/fenmar/fenmar.cfg.away /var/lib/fenmar/fenmar.cfg
}

check_windows_files() {
    xml=$here/examples/scheduling/fenmar-task.xml
    if command -v python3 > /dev/null 2>&1; then
        check "fenmar-task.xml is well-formed, runs fenmar-daily.cmd daily, with the logon type Password" \
            python3 - "$xml" <<'EOF'
import sys
import xml.etree.ElementTree as ET
ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
task = ET.parse(sys.argv[1]).getroot()
command = task.find("t:Actions/t:Exec/t:Command", ns)
trigger = task.find("t:Triggers/t:CalendarTrigger/t:ScheduleByDay/t:DaysInterval", ns)
logon = task.find("t:Principals/t:Principal/t:LogonType", ns)
sys.exit(0 if task.tag == "{%s}Task" % ns["t"] and command is not None
         and command.text.endswith("fenmar-daily.cmd") and trigger is not None
         and trigger.text == "1" and logon is not None and logon.text == "Password" else 1)
EOF
    elif command -v xmllint > /dev/null 2>&1; then
        check "fenmar-task.xml is well-formed" xmllint --noout "$xml"
    else
        echo "skip - neither python3 nor xmllint: task XML not parsed"
    fi
    check "fenmar-daily.cmd holds no password: the mail step's login comes from an Export-Clixml file" \
        sh -c 'grep -q "Import-Clixml" "$1" && ! grep -Eiq "AsPlainText|ConvertTo-SecureString|set \"[A-Z]*PASS" "$1"' \
        - "$here/examples/scheduling/fenmar-daily.cmd"
    # cmd.exe misreads labels in a batch file with bare LF line ends.
    check "fenmar-daily.cmd has CR LF line ends" \
        sh -c '[ "$(tr -cd "\r" < "$1" | wc -c)" -eq "$(tr -cd "\n" < "$1" | wc -c)" ]' \
        - "$here/examples/scheduling/fenmar-daily.cmd"
}

check_zip() {
    zip=$1
    listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
    for name in fenmar.exe fenmar.cfg WINDOWS.txt README.md LICENSE.txt \
                scheduling/fenmar-daily.cmd scheduling/fenmar-task.xml; do
        check "zip holds $name" sh -c 'echo "$1" | grep -q "^[^/]*/$2\$"' - "$listing" "$name"
    done
    unpacked=$scratch/zip
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$unpacked"
    folder=$(echo "$unpacked"/*/)
    folder=${folder%/}
    # The texts for Notepad: every line break CR LF.
    for name in WINDOWS.txt README.md LICENSE.txt fenmar.cfg; do
        check "$name in the zip has CR LF line ends" \
            sh -c 'n=$(tr -cd "\n" < "$1" | wc -c); [ "$n" -gt 0 ] && [ "$(tr -cd "\r" < "$1" | wc -c)" -eq "$n" ]' \
            - "$folder/$name"
    done
    check "LICENSE.txt is LICENSE" sh -c 'tr -d "\r" < "$1" | cmp -s - "$2"' - "$folder/LICENSE.txt" "$here/LICENSE"
    # The first list is for the folder given on the command line
    # (WINDOWS.txt, step 3): no PATH= line, and no counters yet.
    check "the zip's fenmar.cfg has no PATH= line and only names" \
        sh -c 'tr -d "\r" < "$1" | grep -v "^;" | grep -q . &&
               ! tr -d "\r" < "$1" | grep -iq "^PATH=" && ! tr -d "\r" < "$1" | grep -v "^;" | grep -q " "' \
        - "$folder/fenmar.cfg"
    # The version resource of fenmar.exe, read from the file as Explorer
    # reads it: the VS_VERSIONINFO tree, its fixed part and its strings.
    check "fenmar.exe carries its version resource (1.0, Fenmar, the copyright of LICENSE)" \
        python3 - "$folder/fenmar.exe" "$(grep -m 1 '^Copyright ' "$here/LICENSE")" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
key = "VS_VERSION_INFO".encode("utf-16-le") + b"\0\0"
start = data.find(key) - 6

def node(at):
    """(key, value bytes, children) of the version node at `at`."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = data.index(b"\0\0", at + 6)
    while (end - at - 6) % 2:
        end = data.index(b"\0\0", end + 1)
    name = data[at + 6:end].decode("utf-16-le")
    value_at = (end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + size]
    children, child = [], (value_at + size + 3) & ~3
    while child < at + length:
        children.append(node(child))
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
    return name, value, children

name, fixed, children = node(start)
signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
strings = {}
for block, _, tables in children:
    if block == "StringFileInfo":
        for _, _, entries in tables:
            for entry, value, _ in entries:
                strings[entry] = value.decode("utf-16-le").rstrip("\0")
want = {"FileVersion": "1.0", "ProductVersion": "1.0", "ProductName": "Fenmar",
        "LegalCopyright": sys.argv[2], "OriginalFilename": "fenmar.exe"}
good = (name == "VS_VERSION_INFO" and signature == 0xFEEF04BD and (file_ms, file_ls) == (0x10000, 0)
        and (product_ms, product_ls) == (0x10000, 0)
        and all(strings.get(k) == v for k, v in want.items()))
if not good:
    print("     version resource:", hex(file_ms), hex(file_ls), strings)
sys.exit(0 if good else 1)
EOF
    if ! command -v wine > /dev/null 2>&1; then
        echo "skip - wine is not installed: fenmar.exe not run"
        return
    fi
    # Run what the zip holds under Wine: the program, and the .cmd wrapper
    # pointed at the unpacked folder (Wine sees / as drive Z:).
    WINEPREFIX=${WINEPREFIX:-$scratch/wine-prefix} WINEDEBUG=-all
    export WINEPREFIX WINEDEBUG
    answer=$(cd "$folder" && wine ./fenmar.exe -getdate 2>/dev/null | tr -d '\r')
    check "fenmar.exe -getdate under Wine prints today's date ($answer)" \
        test "$answer" = "$(date +%m-%d-%Y)"
    # WINDOWS.txt's first run: the zip's own list, and the folder as the
    # argument (step 3).
    mkdir -p "$folder/feeds"
    : > "$folder/feeds/orders.csv"
    : > "$folder/feeds/backup_$answer.zip"
    : > "$folder/feeds/export_1.txt"
    (cd "$folder" && wine ./fenmar.exe "Z:$(printf '%s' "$folder/feeds" | tr / '\\')" > /dev/null 2>&1) && code=0 || code=$?
    check "WINDOWS.txt's first run, fenmar.exe FOLDER on the zip's fenmar.cfg, finds every file (exit code 0)" \
        sh -c '[ "$1" -eq 0 ] && [ "$(grep -c "Filesize = " "$2")" -eq 3 ]' - "$code" "$folder/fmreport.txt"
    # The zip's daily script under Wine's cmd with the zip's program, its
    # settings changed as WINDOWS.txt says (tests/daily_script_test.sh).
    check "the zip's fenmar-daily.cmd under Wine: FEEDS in every form, the event log and mail steps, a wrong WORKDIR" \
        sh "$here/tests/daily_script_test.sh" "$folder/scheduling/fenmar-daily.cmd" "$folder/fenmar.exe"
}

for package in "$@"; do
    case $package in
        *.deb) check_deb "$package"; check_life_cycle "$package" ;;
        *.zip) check_zip "$package" ;;
        *) echo "package_test.sh: not a .deb or .zip: $package" >&2; exit 2 ;;
    esac
done
check_windows_files

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all package checks passed"
