"""The monitoring plugin examples/monitoring/check_fenmar, held to its
contract: the status line, the performance data, the long output and the
exit code, in one table of cases. The working directories are made by the
real program (-r, and dry runs of the real program) or hold a stand-in
that prints what `fenmar --dry-run --json` prints (fixtures of odd output,
a failing run, one that never ends). Cases that need a user who may not look run the
plugin as nobody. Without python3-nagiosplugin the test is skipped (exit
code 77), except under CI=true, where it fails.
  usage: /usr/bin/python3 monitoring_test.py FENMAR_BINARY
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'support'))
from workdir import (Tally, copy_tools, make_workdir, process_gone, real_run, restamp_report,  # noqa: E402
                     stamp_text)

PLUGIN = None  # the plugin's copy in the scratch directory, set by main
DAY = 86400


def normalize(output):
    """The plugin's output with the ages that depend on the clock made fixed."""
    output = re.sub(r'last_run_age=\d+s', 'last_run_age=Ns', output)
    output = re.sub(r'\d+ minutes ago', 'N minutes ago', output)
    return re.sub(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d', 'TIME', output)


def plugin(*args, user=None, cwd=None):
    command = ['/usr/bin/python3', PLUGIN, *args]
    if user:
        command = ['setpriv', '--reuid=' + user, '--regid=nogroup', '--clear-groups'] + command
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return done.returncode, normalize(done.stdout.rstrip('\n')), done.stderr


def main():
    if subprocess.run(['/usr/bin/python3', '-c', 'import nagiosplugin'],
                      stderr=subprocess.DEVNULL).returncode != 0:
        if os.environ.get('CI') == 'true':
            print('FAIL - python3-nagiosplugin is not installed')
            return 1
        print('skip - python3-nagiosplugin is not installed (apt-get install python3-nagiosplugin)')
        return 77
    global PLUGIN
    tally = Tally()
    scratch = tempfile.mkdtemp()
    os.chmod(scratch, 0o755)
    try:
        fenmar, PLUGIN = copy_tools(os.path.abspath(sys.argv[1]), scratch)
        run_cases(tally, fenmar, scratch)
    finally:
        shutil.rmtree(scratch)
    return tally.finish('monitoring plugin checks')


def stub_program(scratch):
    """A stand-in for fenmar: records its arguments and working directory,
    prints stub.out, and stub.err on standard error, and ends with the code in stub.code; "sleep" in
    stub.code makes it wait, with a child of its own, until it is killed."""
    stub = os.path.join(scratch, 'stub-fenmar')
    with open(stub, 'w') as script:
        script.write('#!/bin/sh\n'
                     'here=$(dirname "$0")\n'
                     'printf "%s\\n" "$PWD" "$@" > "$here/stub.log"\n'
                     'if [ "$(cat "$here/stub.code")" = sleep ]; then\n'
                     '    echo $$ > "$here/stub.pid"; sleep 60 & echo $! >> "$here/stub.pid"; wait; fi\n'
                     'cat "$here/stub.out"\n'
                     'cat "$here/stub.err" >&2\n'
                     'exit "$(cat "$here/stub.code")"\n')
    os.chmod(stub, 0o755)
    return stub


def stub_says(scratch, code, output, errors=''):
    with open(os.path.join(scratch, 'stub.code'), 'w') as codefile:
        codefile.write(str(code) + '\n')
    with open(os.path.join(scratch, 'stub.out'), 'w') as outfile:
        outfile.write(output)
    with open(os.path.join(scratch, 'stub.err'), 'w') as errfile:
        errfile.write(errors)


def dry_verdict(entries, not_found, problems, code, why):
    """A dry run's verdict object."""
    return {'type': 'verdict', 'entries': entries, 'not_found': not_found, 'problems': problems,
            'exit_code': code, 'reason': why}


def json_line(item):
    """One line of JSON as fenmar writes it: keys at their default left out."""
    kept = {key: value for key, value in item.items()
            if key in ('type', 'line', 'path') or value not in (False, 0, None, '')}
    return json.dumps(kept, separators=(',', ':')) + '\n'


def report(*entries, date='12-22-2026', findings=(), verdict=None):
    """A dry run's JSON: the run, `entries` (their lines counted from 3),
    `findings` ((line, text) pairs), the summary and the verdict, by
    default what the entries come to ('' for none)."""
    gone = sum(not entry.get('found') for entry in entries)
    if verdict is None:
        verdict = dry_verdict(len(entries), gone, len(findings), 1 if gone else 0,
                              'some file missing' if gone else 'no file missing')
    lines = [{'type': 'run', 'version': 1, 'program': 'fenmar 1.0', 'date': date, 'time': '06h 00m 00s',
              'stamp': '2026-12-22T06:00:00.0000000Z', 'stamp_text': '0:0', 'base': '/srv/'}]
    lines += [dict(entry, line=number) for number, entry in enumerate(entries, 3)]
    lines += [{'type': 'finding', 'line': number, 'text': what} for number, what in findings]
    lines.append({'type': 'summary', 'entries': len(entries), 'found': len(entries) - gone, 'missing': gone,
                  'exit_code': 1 if gone else 0})
    return ''.join(json_line(line) for line in lines) + (json_line(verdict) if verdict else '')


def found(name, size=0, stale_hours=None, too_small=None, **more):
    """An entry found; stale by ;MAXAGE=26h `stale_hours` old, too small
    under ;MINSIZE=`too_small`."""
    entry = {'type': 'entry', 'name': name, 'path': '/srv/' + name, 'found': True, 'size': size,
             'last_write': '2026-12-22T05:00:00.0000000Z'}
    if stale_hours is not None:
        entry.update(max_age_hours=26, stale=True, stale_hours=stale_hours)
    if too_small is not None:
        entry.update(min_size=too_small, too_small=True)
    return dict(entry, **more)


def missing(name, days, at_least=False, **more):
    return dict({'type': 'entry', 'name': name, 'path': '/srv/' + name, 'missing_days': days,
                 'at_least': at_least, 'counter': -days if at_least else days}, **more)


def run_cases(tally, fenmar, scratch):
    w = os.path.join(scratch, 'work')

    def expect(description, want_code, want_output, *args, user=None, cwd=None, start=False):
        code, output, errors = plugin(*args, user=user, cwd=cwd)
        good = code == want_code and (output.startswith(want_output) if start else output == want_output)
        tally.check(description, good, 'want (exit {}): {}\ngot  (exit {}): {}{}'.format(
            want_code, want_output, code, output, '\nstderr: ' + errors if errors else ''))

    # --- -r: the report of the last real run, and the list's stamp -----------
    make_workdir(w, ['present1.csv', 'present2.csv'], stamp_age=DAY, present=['present1.csv', 'present2.csv'])
    real_run(fenmar, w)
    expect('-r, every file found', 0,
           'FENMAR OK - 2 files present | last_run_age=Ns;;93600;0 max_days_missing=0;;;0 missing=0;;0;0;2'
           ' stale=0;0;;0;2 too_small=0;0;;0;2',
           '-d', w, '-r')

    make_workdir(w, ['present1.csv', 'invoices.csv 2', 'present2.log 0 5', 'new.csv', 'legacy.dat -4'],
                 stamp_age=DAY, present=['present1.csv', 'present2.log'])
    real_run(fenmar, w)
    names = 'invoices.csv (3 days), new.csv (at least 1 day), legacy.dat (at least 5 days)'
    long_output = ('invoices.csv: missing 3 days\nnew.csv: missing at least 1 day\n'
                   'legacy.dat: missing at least 5 days')
    expect('-r, missing files: exact and AT LEAST counts, no thresholds', 2,
           'FENMAR CRITICAL - 3 of 5 files missing: {} | last_run_age=Ns;;93600;0 '
           'max_days_missing=5;;;0 missing=3;;0;0;5'
           ' stale=0;0;;0;5 too_small=0;0;;0;5\n{}'.format(names, long_output),
           '-d', w, '-r')
    # The same report against ranges for the longest absence, 5 days. The
    # performance data give a range in its shortest form.
    shortest = {'0:5': '5'}
    for warning, critical, code, state in [
            ('4', '9', 1, 'WARNING'), ('2', '4', 2, 'CRITICAL'), ('5', '9', 0, 'OK'),
            (None, '4', 2, 'CRITICAL'), (None, '5', 1, 'WARNING'), ('4', None, 1, 'WARNING'),
            ('6:', None, 1, 'WARNING'), ('@5:9', '@7:9', 1, 'WARNING'), ('1:3', '~:4', 2, 'CRITICAL'),
            ('10:20', '@5:6', 2, 'CRITICAL'), ('~:5', '0:5', 0, 'OK')]:
        args = ['-d', w, '-r']
        args += ['-w', warning] if warning else []
        args += ['-c', critical] if critical else []
        expect('-r, 5 days missing with -w {} -c {}: {}'.format(warning, critical, state), code,
               'FENMAR {} - 3 of 5 files missing: {} | last_run_age=Ns;;93600;0 '
               'max_days_missing=5;{};{};0 missing=3;;;0;5'
               ' stale=0;0;;0;5 too_small=0;0;;0;5\n{}'.format(
                   state, names, warning or ('0' if critical else ''), shortest.get(critical, critical or ''),
                   long_output), *args)

    # More missing files than the status line names: three, then ", ...";
    # the long output names every one. A name of 30 characters or more
    # has no padding.
    long_name = 'a_name_of_more_than_thirty_characters.csv'
    make_workdir(w, ['m1 1', 'm2 2', 'present.txt', 'm3 3', long_name + ' 4'], stamp_age=DAY,
                 present=['present.txt'])
    real_run(fenmar, w)
    expect('-r, four missing files: three named, all in the long output', 2,
           'FENMAR CRITICAL - 4 of 5 files missing: m1 (2 days), m2 (3 days), m3 (4 days), ... | '
           'last_run_age=Ns;;93600;0 max_days_missing=5;;;0 missing=4;;0;0;5'
           ' stale=0;0;;0;5 too_small=0;0;;0;5\n'
           'm1: missing 2 days\nm2: missing 3 days\nm3: missing 4 days\n{}: missing 5 days'.format(long_name),
           '-d', w, '-r')

    # The heartbeat: a list whose stamp is ten days old, though its report
    # says all is well.
    make_workdir(w, ['present1.csv'], stamp_age=DAY, present=['present1.csv'])
    real_run(fenmar, w)
    with open(os.path.join(w, 'fenmar.cfg'), 'wb') as listfile:
        listfile.write('PATH=feeds\r\n{}\r\npresent1.csv 0 5\r\n'.format(
            stamp_text(time.time() - 10 * DAY - 60)).encode())
    stale = ('FENMAR CRITICAL - no completed run for 240 hours - 1 file present | last_run_age=Ns;;93600;0 '
             'max_days_missing=0;;;0 missing=0;;0;0;1'
             ' stale=0;0;;0;1 too_small=0;0;;0;1\n'
             'no completed run for 240 hours: the stamp in fenmar.cfg is TIME')
    expect('-r, a stamp ten days old is CRITICAL', 2, stale, '-d', w, '-r')
    expect('-r -a 300 accepts a stamp ten days old', 0,
           'FENMAR OK - 1 file present | last_run_age=Ns;;1080000;0 max_days_missing=0;;;0 missing=0;;0;0;1'
           ' stale=0;0;;0;1 too_small=0;0;;0;1',
           '-d', w, '-r', '-a', '300')
    expect('dry run, a stamp ten days old is CRITICAL', 2, stale, '-d', w, '--forecast', '-f', fenmar)
    os.utime(os.path.join(w, 'fenmar.cfg'))

    # A list without a stamp line: no run has completed.
    with open(os.path.join(w, 'fenmar.cfg'), 'wb') as listfile:
        listfile.write(b'\xef\xbb\xbf; only a comment\r\nPATH=feeds\r\npresent1.csv\r\n')
    expect('-r, a list without a stamp line is UNKNOWN', 3,
           'FENMAR UNKNOWN - fenmar.cfg has no stamp line: no run has completed there yet, or the last one '
           'could not read the clock - 1 file present | max_days_missing=0;;;0 missing=0;;0;0;1'
           ' stale=0;0;;0;1 too_small=0;0;;0;1\n'
           'fenmar.cfg has no stamp line: no run has completed there yet, or the last one could not read the clock',
           '-d', w, '-r')

    # The last run could not replace its report (a directory stands at
    # fmreport.tmp: exit code 6); the report left is the run before's.
    make_workdir(w, ['present1.csv', 'gone.csv'], stamp_age=DAY, present=['present1.csv', 'gone.csv'])
    real_run(fenmar, w)
    os.remove(os.path.join(w, 'feeds', 'gone.csv'))
    os.mkdir(os.path.join(w, 'fmreport.tmp'))
    tally.check('a run with a directory at fmreport.tmp ends with exit code 6', real_run(fenmar, w) == 6)
    behind = ('the last run could not replace fmreport.jsonl (exit code 6): the report is older than the run')
    # The dry run sees the files as they are now: all there again.
    open(os.path.join(w, 'feeds', 'gone.csv'), 'w').close()
    for mode in (['-r'], ['--forecast', '-f', fenmar]):
        code, output, _ = plugin('-d', w, *mode)
        first = output.split('\n')[0]
        tally.check('{}: a report older than the stamp is WARNING'.format(' '.join(mode[:1])),
                    code == 1 and first.startswith('FENMAR WARNING - ' + behind)
                    and re.search(r'^{} \(fmreport.jsonl is the report of the run of \d\d-\d\d-\d{{4}} at '
                                  r'\d\dh \d\dm \d\ds\)$'.format(re.escape(behind)), output, re.M), output)
    os.rmdir(os.path.join(w, 'fmreport.tmp'))

    # What the plugin cannot read: UNKNOWN.
    os.remove(os.path.join(w, 'fmreport.jsonl'))
    gone = 'the last run could not replace fmreport.jsonl (exit code 6): there is none'
    expect('-r without a report, after a run completed, is WARNING', 1,
           'FENMAR WARNING - {0} | last_run_age=Ns;;93600;0\n{0}'.format(gone), '-d', w, '-r')
    real_run(fenmar, w)
    # A JSON report cut short (a torn copy) is no report of fewer files.
    report_path = os.path.join(w, 'fmreport.jsonl')
    with open(report_path, 'rb') as whole:
        lines = whole.readlines()
    with open(report_path, 'wb') as cut:
        cut.writelines(lines[:-1])
    expect('-r, a JSON report cut before its summary is UNKNOWN', 3,
           'FENMAR UNKNOWN - {}/fmreport.jsonl ends before its summary'.format(w), '-d', w, '-r')
    with open(report_path, 'wb') as cut:
        cut.writelines(lines[:-2] + lines[-1:])
    expect("-r, a summary that is not its entries' is UNKNOWN", 3,
           'FENMAR UNKNOWN - the summary of {}/fmreport.jsonl counts 2 entries, 0 missing, its entries 1 and 0'
           .format(w), '-d', w, '-r')
    real_run(fenmar, w)
    os.chmod(os.path.join(w, 'fenmar.cfg'), 0o600)
    expect('-r, a list the user may not read is UNKNOWN', 3,
           'FENMAR UNKNOWN - cannot read the watch list {}/fenmar.cfg: Permission denied'.format(w),
           '-d', w, '-r', user='nobody')
    os.chmod(os.path.join(w, 'fmreport.jsonl'), 0o600)
    expect('-r, a report the user may not read is UNKNOWN', 3,
           'FENMAR UNKNOWN - cannot read the report {}/fmreport.jsonl: Permission denied'.format(w),
           '-d', w, '-r', user='nobody')
    os.remove(os.path.join(w, 'fenmar.cfg'))
    expect('-r after fenmar.cfg was deleted is UNKNOWN', 3,
           'FENMAR UNKNOWN - cannot read the watch list {}/fenmar.cfg: No such file or directory'.format(w),
           '-d', w, '-r')
    expect('no such WORKDIR is UNKNOWN', 3, 'FENMAR UNKNOWN - no directory {}/none'.format(w),
           '-d', w + '/none', '-r')

    # --- the stamp, and what is no regular file ---------------------------
    # A stamp that a clock set years ahead wrote: reported, not a fresh run.
    # One of 5000 digits (which fenmar reads modulo 2^32) is read as fenmar
    # reads it.
    make_workdir(w, ['present1.csv'], stamp_age=DAY, present=['present1.csv'])
    real_run(fenmar, w)
    future = 'FENMAR CRITICAL - the stamp in fenmar.cfg lies {} ahead: a clock that was ahead wrote it'
    for description, stamp, want in [
            ('a stamp ten years ahead is CRITICAL', stamp_text(time.time() + 3650 * DAY + 60),
             future.format('87600 hours')),
            ('a stamp 20 minutes ahead is CRITICAL', stamp_text(time.time() + 1200 + 30), future.format('20 minutes')),
            ('a stamp a minute ahead is clock skew: OK', stamp_text(time.time() + 60), 'FENMAR OK - 1 file present'),
            ('a stamp of 5000 digits is read as fenmar reads it', '9' * 4990 + '1234567890:29937375',
             'FENMAR CRITICAL - no completed run for ')]:
        with open(os.path.join(w, 'fenmar.cfg'), 'wb') as listfile:
            listfile.write('PATH=feeds\r\n{}\r\npresent1.csv 0 5\r\n'.format(stamp).encode())
        restamp_report(w)
        expect(description, 0 if ' OK ' in want else 2, want, '-d', w, start=True)
    real_run(fenmar, w)

    # A report or a list that is a link to a device or a FIFO is refused at
    # once (it would be read without end); the timeout covers every read.
    real_report = os.path.join(w, 'fmreport.keep')
    os.rename(os.path.join(w, 'fmreport.jsonl'), real_report)
    fifo = os.path.join(scratch, 'fifo')
    os.mkfifo(fifo)
    for target, what in [('/dev/zero', 'a device'), (fifo, 'a FIFO')]:
        os.symlink(target, os.path.join(w, 'fmreport.jsonl'))
        started = time.monotonic()
        expect('a report linked to {} is WARNING: no report of the last run'.format(what), 1,
               'FENMAR WARNING - the last run could not replace fmreport.jsonl (exit code 6): it is {}'.format(what),
               '-d', w, '-r', '-t', '2', start=True)
        os.remove(os.path.join(w, 'fmreport.jsonl'))
        tally.check('... within the timeout', time.monotonic() - started < 10)
    os.rename(real_report, os.path.join(w, 'fmreport.jsonl'))
    os.rename(os.path.join(w, 'fenmar.cfg'), os.path.join(w, 'fenmar.keep'))
    for target, what in [('/dev/zero', 'a device'), (fifo, 'a FIFO')]:
        os.symlink(target, os.path.join(w, 'fenmar.cfg'))
        expect('a list linked to {} is UNKNOWN'.format(what), 3,
               'FENMAR UNKNOWN - cannot read the watch list {}/fenmar.cfg: it is {}'.format(w, what),
               '-d', w, '-t', '2')
        os.remove(os.path.join(w, 'fenmar.cfg'))
    os.rename(os.path.join(w, 'fenmar.keep'), os.path.join(w, 'fenmar.cfg'))

    # --- the command line ---------------------------------------------------
    usage = 'usage: check_fenmar [-h] [-V] -d WORKDIR'
    for description, args, message in [
            ('no -d', ['-r'], 'the following arguments are required: -d/--workdir'),
            ('an unknown option', ['-d', w, '--frobnicate'], 'unrecognized arguments: --frobnicate'),
            ('a -w that is no range', ['-d', w, '-w', 'x'],
             "argument -w/--warning: 'x' is no range (forms: 10, 10:, ~:10, 10:20, @10:20)"),
            ('a -c range whose start is above its end', ['-d', w, '-c', '9:3'],
             "argument -c/--critical: '9:3' is no range (forms: 10, 10:, ~:10, 10:20, @10:20)"),
            ('-t 0', ['-d', w, '-t', '0'], "argument -t/--timeout: wants a whole number of seconds, not '0'"),
            ('-a x', ['-d', w, '-a', 'x'], "argument -a/--max-age: wants a whole number of hours, not 'x'")]:
        expect('{} is UNKNOWN, on standard output'.format(description), 3,
               'FENMAR UNKNOWN - {}\n{}'.format(message, usage), *args, start=True)
    expect('-V prints the version', 0, 'check_fenmar 1.0', '-V')
    version = subprocess.run([fenmar, '--version'], stdout=subprocess.PIPE, text=True).stdout.split()
    tally.check("the plugin's version is the program's", version[-1:] == ['1.0'], ' '.join(version))
    expect('--help prints the help on standard output', 0, usage, '--help', start=True)

    # --- default mode: a dry run, through a stand-in program ----------------
    stub = stub_program(scratch)
    d = os.path.join(scratch, 'dry')
    make_workdir(d, [], stamp_age=3600)
    restamp_report(d)

    def stub_log():
        with open(os.path.join(scratch, 'stub.log')) as log:
            return log.read().splitlines()

    stub_says(scratch, 1, report(found('export_*.txt', 412, change=112), missing('invoices.csv', 3)))
    one_missing = ('FENMAR CRITICAL - 1 of 2 files missing: invoices.csv (3 days) | last_run_age=Ns;;93600;0 '
                   'max_days_missing=3;;;0 missing=1;;0;0;2'
                   ' stale=0;0;;0;2 too_small=0;0;;0;2\ninvoices.csv: missing 3 days')
    expect('dry run, one file missing', 2, one_missing, '-d', d, '--forecast', '-f', stub)
    tally.check('the dry run runs in WORKDIR, with --dry-run --json', stub_log() == [d, '--dry-run', '--json'],
                repr(stub_log()))
    code, _, _ = plugin('-d', 'dry', '--forecast', '-f', './stub-fenmar', '-p', '/srv/feeds/', cwd=scratch)
    tally.check('a relative -f and -d, and -p handed on as the directory argument',
                stub_log() == [d, '--dry-run', '--json', '/srv/feeds/'], repr(stub_log()))
    expect('-vv names the dry run it makes and the list it reads', 2,
           one_missing + '\nlast completed run N minutes ago: the stamp in fenmar.cfg is TIME\n'
           'the dry run: the report of 12-22-2026 at 06h 00m 00s, 2 file entries\n'
           'the dry run: a run now would end with exit code 1 (some file missing)\n'
           'running {} --dry-run --json in {}\nread {}/fenmar.cfg: stamp of TIME'.format(stub, d, d),
           '-d', d, '--forecast', '-f', stub, '-vv')

    # The rules' findings on an entry, one or both, and keys that this
    # reader does not know: every entry is read, and each finding counts
    # on its own. A stale or too small file is WARNING, CRITICAL with
    # --stale-critical; a missing file is CRITICAL beside it. Exit code 1
    # with nothing missing is no contradiction when an entry is marked.
    stale = found('orders.csv', 20480, stale_hours=49)
    small = found('backup.zip', 512, too_small=1024, change=512)
    both = found('audit.log', 0, stale_hours=1, too_small=1)
    stale_line, small_line = 'orders.csv: stale, 49 hours old', 'backup.zip: too small, under 1024 bytes'
    for description, lines, args, code, want in [
            ('a stale file is WARNING', [stale, found('plain.csv')], [], 1,
             'FENMAR WARNING - 1 of 2 files stale: orders.csv (49 hours old) - 2 files present | '
             'last_run_age=Ns;;93600;0 max_days_missing=0;;;0 missing=0;;0;0;2 stale=1;0;;0;2 too_small=0;0;;0;2\n'
             + stale_line),
            ('a too small file is WARNING', [small], [], 1,
             'FENMAR WARNING - 1 of 1 files too small: backup.zip (under 1024 bytes) - 1 file present | '
             'last_run_age=Ns;;93600;0 max_days_missing=0;;;0 missing=0;;0;0;1 stale=0;0;;0;1 too_small=1;0;;0;1\n'
             + small_line),
            ('--stale-critical makes stale and too small files CRITICAL', [stale, small], ['--stale-critical'], 2,
             'FENMAR CRITICAL - 1 of 2 files stale: orders.csv (49 hours old) - 1 of 2 files too small: '
             'backup.zip (under 1024 bytes) - 2 files present | last_run_age=Ns;;93600;0 max_days_missing=0;;;0 '
             'missing=0;;0;0;2 stale=1;;0;0;2 too_small=1;;0;0;2\n' + stale_line + '\n' + small_line),
            ('a line with both markers counts as stale and as too small', [both], [], 1,
             'FENMAR WARNING - 1 of 1 files stale: audit.log (1 hour old) - 1 of 1 files too small: audit.log '
             '(under 1 byte) - 1 file present | last_run_age=Ns;;93600;0 max_days_missing=0;;;0 missing=0;;0;0;1 '
             'stale=1;0;;0;1 too_small=1;0;;0;1\n'
             'audit.log: stale, 1 hour old\naudit.log: too small, under 1 byte'),
            ('marked entries beside a missing one with a key this reader does not know',
             [stale, missing('gone.csv', 2, later_key={'x': [1]}), small, found('plain.csv', later=True)], [], 2,
             'FENMAR CRITICAL - 1 of 4 files missing: gone.csv (2 days) - 1 of 4 files stale: orders.csv '
             '(49 hours old) - 1 of 4 files too small: backup.zip (under 1024 bytes) | last_run_age=Ns;;93600;0 '
             'max_days_missing=2;;;0 missing=1;;0;0;4 stale=1;0;;0;4 too_small=1;0;;0;4\n'
             + stale_line + '\ngone.csv: missing 2 days\n' + small_line),
            ('a stale file beside an absence within -w and -c is WARNING', [stale, missing('gone.csv', 2)],
             ['-w', '5', '-c', '9'], 1,
             'FENMAR WARNING - 1 of 2 files stale: orders.csv (49 hours old) - 1 of 2 files missing: gone.csv '
             '(2 days) | last_run_age=Ns;;93600;0 max_days_missing=2;5;9;0 missing=1;;;0;2 stale=1;0;;0;2 '
             'too_small=0;0;;0;2\n' + stale_line + '\ngone.csv: missing 2 days')]:
        stub_says(scratch, 1, report(*lines))
        expect('dry run, ' + description, code, want, '-d', d, '--forecast', '-f', stub, *args)

    # The verdict: what a run started now would end with, and the lines
    # of the list that will not do what they seem to say.
    two = (found('a.csv'), found('b.csv'))
    present = (' - 2 files present | last_run_age=Ns;;93600;0 max_days_missing=0;;;0 missing=0;;0;0;2'
               ' stale=0;0;;0;2 too_small=0;0;;0;2')
    dropped = ('"extra" and what follows it are dropped from the list (an entry holds at most a name, a counter '
               'and a size)')
    for description, verdict, want_code, want, user in [
            ('a run that would fail is CRITICAL', dry_verdict(2, 0, 0, 3, 'cannot create files here'), 2,
             'FENMAR CRITICAL - a run now would fail with exit code 3: cannot create files here' + present
             + '\na run now would fail with exit code 3: cannot create files here', None),
            ('a run that could not replace its report is WARNING', dry_verdict(2, 0, 0, 6, 'fmreport.txt is a directory'),
             1, 'FENMAR WARNING - a run now could not replace its report (exit code 6): fmreport.txt is a directory'
             + present + '\na run now could not replace its report (exit code 6): fmreport.txt is a directory', None),
            ('a run in progress is no problem', dry_verdict(2, 0, 0, 3, 'another run is using this directory'), 0,
             'FENMAR OK' + present, None),
            # The rights of the check's account are not the daily run's
            # (fenmar.cfg belongs to root here); what stands at a name is.
            ("another account's rights are not the daily run's", dry_verdict(2, 0, 0, 3, 'cannot create files here'),
             0, 'FENMAR OK' + present, 'nobody'),
            ("what stands at a name is, for any account", dry_verdict(2, 0, 0, 3, 'fenmar.tmp is a directory'), 2,
             'FENMAR CRITICAL - a run now would fail with exit code 3: fenmar.tmp is a directory' + present
             + '\na run now would fail with exit code 3: fenmar.tmp is a directory', 'nobody'),
            ('no verdict is UNKNOWN', '', 3, 'FENMAR UNKNOWN - no verdict in the dry run (is fenmar older than '
             'the check?)', None),
            ('a verdict that is not the report\'s is UNKNOWN', dry_verdict(3, 1, 0, 1, 'some file missing'), 3,
             "FENMAR UNKNOWN - the dry run's verdict counts 3 entries, 1 not found, its report 2 and 0", None)]:
        stub_says(scratch, 0, report(*two, verdict=verdict))
        expect('dry run verdict: ' + description, want_code, want, '-d', d, '--forecast', '-f', stub, user=user)
    stub_says(scratch, 0, report(*two, findings=[(4, dropped), (9, dropped)]))
    expect('problems in the list are WARNING, each in the long output', 1,
           'FENMAR WARNING - 2 problems in fenmar.cfg: lines 4, 9' + present
           + '\nfenmar.cfg line 4: ' + dropped + '\nfenmar.cfg line 9: ' + dropped, '-d', d, '--forecast', '-f', stub)
    stub_says(scratch, 0, report(*two, verdict=dry_verdict(2, 0, 0, 3, 'cannot create files here')))
    code, output, _ = plugin('-d', d, '--forecast', '-f', stub, '-v', user='nobody')
    tally.check('-v tells a forecast for another account apart', code == 0 and (
        "the dry run: for its own account a run would end with exit code 3 (cannot create files here), which "
        "says nothing of the daily run's account, the owner of fenmar.cfg") in output.split('\n'), output)

    failed = '{"type":"verdict","exit_code":4,"reason":"fenmar.cfg may not be read"}\n'
    why = 'fenmar: fenmar.cfg in /var/lib/fenmar: Permission denied\n'
    for description, code, output, errors, want in [
            ("a dry run that fails with exit code 4 is UNKNOWN, with its verdict's reason", 4, failed, '',
             'check failed with exit code 4: fenmar.cfg may not be read'),
            ('a dry run that fails without a verdict is UNKNOWN, with its last line', 5,
             'something odd\n\n', '', 'check failed with exit code 5: something odd'),
            ('... or the last line on standard error', 5, '', 'odd on stderr\n',
             'check failed with exit code 5: odd on stderr'),
            ("a verdict that forecasts another code is not the dry run's reason: fenmar's line is", 4,
             '{"type":"verdict","exit_code":3,"reason":"cannot create files here"}\n', why,
             'check failed with exit code 4: fenmar.cfg in /var/lib/fenmar: Permission denied'),
            ("a dry run's line on standard error is added to its reason", 4, failed, why,
             'check failed with exit code 4: fenmar.cfg may not be read (fenmar.cfg in '
             '/var/lib/fenmar: Permission denied)'),
            ('what a dry run that ends 0 says on standard error is no part of its result', 0,
             report(found('only.txt')), 'a warning of the loader\n', 'FENMAR OK'),
            ('a dry run without a report is UNKNOWN', 0, '', '', 'no report found in the dry run'),
            ('exit code 1 and nothing missing is UNKNOWN', 1, report(found('only.txt')), '',
             'fenmar ended with exit code 1, but its report names no missing file'),
            # A fenmar older than the JSON prints its text dry run.
            ('a dry run that prints text, not JSON, is UNKNOWN', 0,
             'MRV Fenmar Report for 12-22-2026 at 06h 00m 00s\n', '',
             'the dry run printed a line that is no JSON: MRV Fenmar Report for 12-22-2026 at 06h 00m 00s'),
            ('a line of broken JSON is UNKNOWN', 0, report(found('only.txt')).replace('"found"', '"found', 1), '',
             "the dry run's output: line 2 is no JSON object of fenmar (not JSON: ", ),
            ('a JSON line that is no object is UNKNOWN', 0, '[1]\n' + report(found('only.txt')), '',
             'the dry run printed a line that is no JSON: [1]')]:
        stub_says(scratch, code, output, errors)
        expect(description, 0 if want == 'FENMAR OK' else 3, want if want == 'FENMAR OK' else 'FENMAR UNKNOWN - ' + want,
               '-d', d, '--forecast', '-f', stub, start=True)
    expect('a program that is not there is UNKNOWN', 3,
           'FENMAR UNKNOWN - cannot start {0}/none: No such file or directory'.format(scratch),
           '-d', d, '--forecast', '-f', scratch + '/none')

    # The timeout: UNKNOWN, and the dry run and what it started are killed.
    stub_says(scratch, 'sleep', '')
    started = time.monotonic()
    expect('-t 1 on a dry run that never ends is UNKNOWN', 3,
           'FENMAR UNKNOWN: Timeout: check execution aborted after 1s', '-d', d, '--forecast', '-f', stub, '-t', '1')
    with open(os.path.join(scratch, 'stub.pid')) as pids:
        children = [int(pid) for pid in pids.read().split()]
    deadline = time.monotonic() + 5
    while not all(process_gone(pid) for pid in children) and time.monotonic() < deadline:
        time.sleep(0.05)
    tally.check('the timeout came after 1 second, not the 60 the dry run would take',
                time.monotonic() - started < 10)
    tally.check('the timeout killed the dry run and its child', all(process_gone(pid) for pid in children),
                repr(children))

    # --- default mode with the real program ---------------------------------
    make_workdir(w, ['present1.csv', 'invoices.csv 2', 'new.csv'], stamp_age=DAY, present=['present1.csv'])
    real_run(fenmar, w)
    before = {name: open(os.path.join(w, name), 'rb').read()
              for name in ('fenmar.cfg', 'fmreport.txt', 'fmreport.jsonl')}
    expect('real dry run, missing files', 2,
           'FENMAR CRITICAL - 2 of 3 files missing: invoices.csv (3 days), new.csv (at least 1 day) | '
           'last_run_age=Ns;;93600;0 max_days_missing=3;;;0 missing=2;;0;0;3'
           ' stale=0;0;;0;3 too_small=0;0;;0;3\n'
           'invoices.csv: missing 3 days\nnew.csv: missing at least 1 day', '-d', w, '--forecast', '-f', fenmar)
    after = {name: open(os.path.join(w, name), 'rb').read()
             for name in ('fenmar.cfg', 'fmreport.txt', 'fmreport.jsonl')}
    tally.check('the real dry run leaves the list and the reports as they were',
                before == after and sorted(os.listdir(w)) == ['feeds', 'fenmar.cfg', 'fmreport.jsonl',
                                                              'fmreport.txt'])

    # A directory the monitoring user may not search: the check cannot see
    # the file, which is UNKNOWN, not a missing file.
    locked = os.path.join(w, 'locked')
    os.mkdir(locked, 0o700)
    open(os.path.join(locked, 'secret.csv'), 'w').close()
    with open(os.path.join(w, 'fenmar.cfg'), 'ab') as listfile:
        listfile.write(b'PATH=locked\r\nsecret.csv\r\n')
    expect('real dry run as a user who may not search a directory: UNKNOWN, not missing', 3,
           'FENMAR UNKNOWN - 1 of 4 files cannot be seen: secret.csv - 2 of 4 files missing: invoices.csv '
           '(3 days), new.csv (at least 1 day) | last_run_age=Ns;;93600;0 max_days_missing=3;;;0 '
           'missing=2;;0;0;4'
           ' stale=0;0;;0;4 too_small=0;0;;0;4\ninvoices.csv: missing 3 days\nnew.csv: missing at least 1 day\n'
           'secret.csv: cannot be seen: locked/ may not be searched (access denied)',
           '-d', w, '--forecast', '-f', fenmar, user='nobody')
    # The daily run's own account, which may not write its directory: the
    # run would fail. A directory at fmreport.txt, for any account.
    make_workdir(w, ['present1.csv 0 5'], stamp_age=DAY, present=['present1.csv'])
    restamp_report(w)
    for root, dirs, files in os.walk(w):
        for name in [root] + [os.path.join(root, entry) for entry in dirs + files]:
            os.chown(name, 65534, 65534)
    os.chmod(w, 0o555)
    expect('real dry run as the account of the daily run, which may not write its directory: CRITICAL', 2,
           'FENMAR CRITICAL - a run now would fail with exit code 3: cannot create files here - 1 file present | '
           'last_run_age=Ns;;93600;0 max_days_missing=0;;;0 missing=0;;0;0;1 stale=0;0;;0;1 too_small=0;0;;0;1\n'
           'a run now would fail with exit code 3: cannot create files here', '-d', w, '--forecast', '-f', fenmar, user='nobody')
    os.chmod(w, 0o755)
    real_run(fenmar, w)
    os.remove(os.path.join(w, 'fmreport.txt'))
    os.mkdir(os.path.join(w, 'fmreport.txt'))
    tally.check('a run with a directory at fmreport.txt ends with exit code 6', real_run(fenmar, w) == 6)
    expect('real dry run after a run with a directory at fmreport.txt: WARNING', 1,
           'FENMAR WARNING - the last run could not replace fmreport.jsonl (exit code 6): the report is older '
           'than the run - '
           'a run now could not replace its report (exit code 6): fmreport.txt is a directory - '
           '1 file present | last_run_age=Ns;;93600;0 max_days_missing=0;;;0 missing=0;;0;0;1'
           ' stale=0;0;;0;1 too_small=0;0;;0;1\n'
           'a run now could not replace its report (exit code 6): fmreport.txt is a directory\n'
           'the last run could not replace fmreport.jsonl (exit code 6): the report is older than the run '
           '(fmreport.jsonl is the report of the run of ', '-d', w, '--forecast', '-f', fenmar, start=True)
    os.rmdir(os.path.join(w, 'fmreport.txt'))
    # A line of the list that will not do what it seems to say.
    make_workdir(w, ['present1.csv 0 5', 'present2.csv 0 5 extra'], stamp_age=DAY,
                 present=['present1.csv', 'present2.csv'])
    restamp_report(w)
    expect('real dry run, a word the list loses: WARNING', 1,
           'FENMAR WARNING - 1 problem in fenmar.cfg: line 4 - 2 files present | last_run_age=Ns;;93600;0 '
           'max_days_missing=0;;;0 missing=0;;0;0;2 stale=0;0;;0;2 too_small=0;0;;0;2\nfenmar.cfg line 4: ' + dropped,
           '-d', w, '--forecast', '-f', fenmar)
    os.remove(os.path.join(w, 'fenmar.cfg'))
    expect('real dry run without fenmar.cfg is UNKNOWN', 3,
           'FENMAR UNKNOWN - check failed with exit code 4: fenmar.cfg cannot be opened (fenmar.cfg in {}: No such '
           'file or directory)'.format(w), '-d', w, '--forecast', '-f', fenmar)

    # The rules of a real list: a file last changed 49 hours ago under
    # ;MAXAGE=26h, one of 5 bytes under ;MINSIZE=1k, one that is both. The
    # last run's report and a dry run (its reason lines after STALE and
    # TOO SMALL) read alike.
    make_workdir(w, [';MAXAGE=26h', 'old.csv', ';MINSIZE=1k', 'small.csv', 'both.csv'], stamp_age=DAY,
                 present=['old.csv', 'small.csv', 'both.csv'])
    long_ago = time.time() - 49 * 3600 - 60
    for name in ('old.csv', 'both.csv'):
        os.utime(os.path.join(w, 'feeds', name), (long_ago, long_ago))
    tally.check('a real run with stale and too small files ends with exit code 1', real_run(fenmar, w) == 1)
    rules = ('2 of 3 files stale: old.csv (49 hours old), both.csv (49 hours old) - 2 of 3 files too small: '
             'small.csv (under 1024 bytes), both.csv (under 1024 bytes) - 3 files present | '
             'last_run_age=Ns;;93600;0 max_days_missing=0;;;0 missing=0;;0;0;3 '
             'stale=2;{0};{1};0;3 too_small=2;{0};{1};0;3\n'
             'old.csv: stale, 49 hours old\nsmall.csv: too small, under 1024 bytes\n'
             'both.csv: stale, 49 hours old\nboth.csv: too small, under 1024 bytes')
    expect('-r, stale and too small files of a real run are WARNING', 1,
           'FENMAR WARNING - ' + rules.format('0', ''), '-d', w, '-r')
    expect('real dry run, stale and too small files with --stale-critical are CRITICAL', 2,
           'FENMAR CRITICAL - ' + rules.format('', '0'), '-d', w, '--forecast', '-f', fenmar, '--stale-critical')


if __name__ == '__main__':
    sys.exit(main())
