"""check_fenmar where it is really used: a real Nagios 4 core (Debian's
nagios4-core), started on a minimal configuration generated in a scratch
directory, runs the plugin as its own user on working directories of the
real program, and the states it records in status.dat are compared with
what each case must show: OK, WARNING, CRITICAL and UNKNOWN, a run that is
overdue, stale and too small files, a run that would fail now, a dry run
that times out and a directory the monitoring user may not search.
interval_length=1 and the checks all scheduled at start make it take
seconds. Without nagios4 the test is skipped (exit code 77), except under
CI=true, where it fails.
  usage: /usr/bin/python3 nagios_test.py FENMAR_BINARY
"""

import datetime
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'support'))
from workdir import Tally, copy_tools, make_workdir, process_gone, real_run, restamp_report, stamp_text  # noqa: E402

DAY = 86400
NAGIOS_USER = 'nagios'
README = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'examples', 'monitoring',
                      'README.md')


def readme_command(workdir):
    """The plugin's arguments in the README's Nagios command, its -d
    pointed at `workdir`."""
    with open(README) as readme:
        match = re.search(r'command_line +/usr/lib/nagios/plugins/check_fenmar (.*)', readme.read())
    args = match.group(1).split()
    args[args.index('-d') + 1] = workdir
    return args


def zone_at(local, now):
    """A POSIX TZ value in which the UTC time `now` is the local time
    `local` (both naive datetimes, less than a day apart)."""
    offset = int((local - now).total_seconds())
    sign = '-' if offset > 0 else '+'
    offset = abs(offset)
    return 'FMR{}{:02d}:{:02d}:{:02d}'.format(sign, offset // 3600, offset // 60 % 60, offset % 60)


def day_and_night(now):
    """Two zones for the UTC time `now`: one in which it is 06:00 of a day,
    and one in which it is 00:30 of the next day, each less than a day
    from UTC."""
    for days in (-1, 0, 1):
        night = datetime.datetime.combine(now.date() + datetime.timedelta(days=days), datetime.time(0, 30))
        if -5.5 * 3600 < (night - now).total_seconds() <= 18.5 * 3600:
            morning = datetime.datetime.combine(night.date() - datetime.timedelta(days=1), datetime.time(6, 0))
            return zone_at(morning, now), zone_at(night, now)
    raise AssertionError('no zone for ' + str(now))


def find_nagios():
    for candidate in ('nagios4', '/usr/sbin/nagios4', 'nagios', '/usr/sbin/nagios'):
        path = shutil.which(candidate)
        if path:
            return path
    return None


def setup_cases(fenmar, scratch):
    """The working directories; returns (service, plugin arguments, state,
    start of the status line, a line the long output holds or None)."""
    cases = []

    ok = os.path.join(scratch, 'ok')
    make_workdir(ok, ['orders.csv', 'backup.zip'], stamp_age=DAY, present=['orders.csv', 'backup.zip'])
    real_run(fenmar, ok)
    cases.append(('ok', ['-d', ok, '-r'], 0, 'FENMAR OK - 2 files present | last_run_age=', None))

    warning = os.path.join(scratch, 'warning')
    make_workdir(warning, ['orders.csv', 'invoices.csv 2'], stamp_age=DAY, present=['orders.csv'])
    real_run(fenmar, warning)
    cases.append(('warning', ['-d', warning, '-r', '-w', '2', '-c', '5'], 1,
                  'FENMAR WARNING - 1 of 2 files missing: invoices.csv (3 days) | ',
                  'invoices.csv: missing 3 days'))

    critical = os.path.join(scratch, 'critical')
    make_workdir(critical, ['orders.csv', 'invoices.csv 2', 'new.csv'], stamp_age=DAY, present=['orders.csv'])
    real_run(fenmar, critical)
    cases.append(('critical', ['-d', critical, '--forecast', '-f', fenmar], 2,
                  'FENMAR CRITICAL - 2 of 3 files missing: invoices.csv (3 days), new.csv (at least 1 day) | ',
                  'new.csv: missing at least 1 day'))

    # What a run started now would end with, from the dry run's verdict:
    # a directory where the report goes. The monitoring user owns this
    # working directory, as the account of its daily run would.
    forecast = os.path.join(scratch, 'forecast')
    make_workdir(forecast, ['orders.csv'], stamp_age=DAY, present=['orders.csv'])
    os.mkdir(os.path.join(forecast, 'fmreport.txt'))
    nagios = pwd.getpwnam(NAGIOS_USER)
    for name in ('', 'fenmar.cfg', 'fmreport.txt'):
        os.chown(os.path.join(forecast, name), nagios.pw_uid, nagios.pw_gid)
    cases.append(('forecast', ['-d', forecast, '--forecast', '-f', fenmar], 1,
                  'FENMAR WARNING - the last run could not replace fmreport.jsonl (exit code 6): there is none - '
                  'a run now could not replace its report (exit code 6): fmreport.txt is a directory - 1 file present | ',
                  'a run now could not replace its report (exit code 6): fmreport.txt is a directory'))

    unknown = os.path.join(scratch, 'unknown')
    make_workdir(unknown, ['orders.csv'])
    os.remove(os.path.join(unknown, 'fenmar.cfg'))
    cases.append(('unknown', ['-d', unknown, '--forecast', '-f', fenmar], 3,
                  'FENMAR UNKNOWN - check failed with exit code 4: fenmar.cfg in {}: No such file or '
                  'directory'.format(unknown),
                  None))

    stale = os.path.join(scratch, 'stale')
    make_workdir(stale, ['orders.csv 0 5'], stamp_age=10 * DAY + 60, present=['orders.csv'])
    restamp_report(stale)
    cases.append(('stale', ['-d', stale, '--forecast', '-f', fenmar], 2,
                  'FENMAR CRITICAL - no completed run for 240 hours - 1 file present | ',
                  'no completed run for 240 hours: the stamp in fenmar.cfg is '))

    # The list's rules: a file last changed 49 hours ago under ;MAXAGE=26h
    # and one under ;MINSIZE=1k, WARNING in a dry run, CRITICAL with
    # --stale-critical from the last run's report.
    rules = os.path.join(scratch, 'rules')
    make_workdir(rules, [';MAXAGE=26h', 'orders.csv', ';MINSIZE=1k', 'backup.zip'], stamp_age=DAY,
                 present=['orders.csv', 'backup.zip'])
    long_ago = time.time() - 49 * 3600 - 60
    os.utime(os.path.join(rules, 'feeds', 'orders.csv'), (long_ago, long_ago))
    real_run(fenmar, rules)
    cases.append(('rules', ['-d', rules, '--forecast', '-f', fenmar], 1,
                  'FENMAR WARNING - 1 of 2 files stale: orders.csv (49 hours old) - 1 of 2 files too small: '
                  'backup.zip (under 1024 bytes) - 2 files present | ', 'orders.csv: stale, 49 hours old'))
    cases.append(('rules-critical', ['-d', rules, '-r', '--stale-critical'], 2,
                  'FENMAR CRITICAL - 1 of 2 files stale: orders.csv (49 hours old) - 1 of 2 files too small: '
                  'backup.zip (under 1024 bytes) - 2 files present | ', 'backup.zip: too small, under 1024 bytes'))

    # A dry run that never ends: a stand-in that waits, in a directory the
    # monitoring user may write, where it leaves its process numbers.
    slow = os.path.join(scratch, 'slow')
    make_workdir(slow, ['orders.csv'], stamp_age=3600)
    os.chown(slow, pwd.getpwnam(NAGIOS_USER).pw_uid, -1)
    stub = os.path.join(slow, 'stub-fenmar')
    with open(stub, 'w') as script:
        script.write('#!/bin/sh\necho $$ > stub.pid\nsleep 60 &\necho $! >> stub.pid\nwait\n')
    os.chmod(stub, 0o755)
    cases.append(('timeout', ['-d', slow, '--forecast', '-f', stub, '-t', '2'], 3,
                  'FENMAR UNKNOWN: Timeout: check execution aborted after 2s', None))

    # The README's command on the first day a file is missing: the report
    # says 1 day(s), and the command alerts.
    first = os.path.join(scratch, 'first-day')
    make_workdir(first, ['orders.csv 0 5', 'invoices.csv 0 100'], stamp_age=DAY, present=['orders.csv'])
    real_run(fenmar, first)
    cases.append(('first-day', readme_command(first), 1,
                  'FENMAR WARNING - 1 of 2 files missing: invoices.csv (1 day) | ', 'invoices.csv: missing 1 day'))

    # 00:30 local time, before the day's run: the last run, at 06:00 of
    # the day before, found the day's backup_#.zip. The check (the README's
    # command) tells what that run found; a forecast made now looks for
    # the new day's name, which no job has made yet. The local time is set
    # through TZ, for the run and for the plugin alike.
    night = os.path.join(scratch, 'night')
    morning_zone, night_zone = day_and_night(datetime.datetime.utcnow())
    make_workdir(night, ['backup_#.zip'], stamp_age=DAY)
    morning_date = subprocess.run([fenmar, '-getdate'], env=dict(os.environ, TZ=morning_zone),
                                  stdout=subprocess.PIPE, text=True).stdout.strip()
    open(os.path.join(night, 'feeds', 'backup_{}.zip'.format(morning_date)), 'w').close()
    subprocess.run([fenmar], cwd=night, env=dict(os.environ, TZ=morning_zone), stdout=subprocess.DEVNULL)
    cases.append(('night', ['TZ=' + night_zone] + readme_command(night), 0,
                  'FENMAR OK - 1 file present | ', None))
    cases.append(('night-forecast', ['TZ=' + night_zone] + readme_command(night) + ['--forecast', '-f', fenmar], 1,
                  'FENMAR WARNING - 1 of 1 files missing: backup_', None))

    # The daily run ends with exit code 6 (a directory at fmreport.txt) in
    # a directory of another account: WARNING for the monitoring user too.
    six = os.path.join(scratch, 'exit-six')
    make_workdir(six, ['orders.csv 0 5'], stamp_age=DAY, present=['orders.csv'])
    real_run(fenmar, six)
    os.remove(os.path.join(six, 'fmreport.txt'))
    os.mkdir(os.path.join(six, 'fmreport.txt'))
    code = real_run(fenmar, six)
    assert code == 6, code
    cases.append(('exit-six', readme_command(six), 1,
                  'FENMAR WARNING - the last run could not replace fmreport.jsonl (exit code 6): the report is older '
                  'than the run',
                  None))

    # A working directory the monitoring user may not enter: named.
    closed = os.path.join(scratch, 'closed')
    make_workdir(closed, ['orders.csv'], stamp_age=DAY, present=['orders.csv'])
    real_run(fenmar, closed)
    os.chmod(closed, 0o700)
    cases.append(('closed', readme_command(closed), 3,
                  'FENMAR UNKNOWN - cannot enter the directory {}: Permission denied'.format(closed), None))

    # 100000 files missing: the long output names the first ones, then
    # how many more.
    many = os.path.join(scratch, 'many')
    make_workdir(many, ['m{}.csv 0 1'.format(number) for number in range(100000)], stamp_age=DAY)
    real_run(fenmar, many)
    cases.append(('many', readme_command(many), 1,
                  'FENMAR WARNING - 100000 of 100000 files missing: m0.csv (1 day), m1.csv (1 day), m2.csv (1 day), '
                  '... | ', '... and 99950 more'))

    denied = os.path.join(scratch, 'denied')
    make_workdir(denied, ['orders.csv', 'PATH=locked', 'secret.csv'], stamp_age=DAY, present=['orders.csv'])
    os.mkdir(os.path.join(denied, 'locked'), 0o700)
    open(os.path.join(denied, 'locked', 'secret.csv'), 'w').close()
    real_run(fenmar, denied)
    cases.append(('access-denied', ['-d', denied, '--forecast', '-f', fenmar], 3,
                  'FENMAR UNKNOWN - 1 of 2 files cannot be seen: secret.csv - 1 of 2 files present | ',
                  'secret.csv: cannot be seen: locked/ may not be searched (access denied)'))
    return cases


def write_configuration(etc, var, cases, plugin):
    with open(os.path.join(etc, 'nagios.cfg'), 'w') as config:
        config.write('\n'.join([
            'log_file={var}/nagios.log', 'cfg_file={etc}/objects.cfg',
            'object_cache_file={var}/objects.cache', 'precached_object_file={var}/objects.precache',
            'status_file={var}/status.dat', 'status_update_interval=1',
            'nagios_user={user}', 'nagios_group={user}',
            'check_external_commands=0', 'command_file={var}/nagios.cmd',
            'check_result_path={var}/checkresults', 'lock_file={var}/nagios.lock',
            'temp_file={var}/nagios.tmp', 'temp_path={var}',
            'retain_state_information=0', 'state_retention_file={var}/retention.dat',
            'use_syslog=0', 'log_rotation_method=n', 'enable_notifications=0',
            'enable_event_handlers=0', 'enable_flap_detection=0', 'process_performance_data=0',
            'check_service_freshness=0', 'check_host_freshness=0',
            # Seconds for the unit of every interval, and every first check
            # at once at start.
            'interval_length=1', 'service_inter_check_delay_method=n',
            'max_service_check_spread=1', 'check_result_reaper_frequency=1',
            'service_check_timeout=30', '']).format(var=var, etc=etc, user=NAGIOS_USER))
    with open(os.path.join(etc, 'objects.cfg'), 'w') as objects:
        objects.write('define timeperiod {\n  timeperiod_name always\n  alias always\n'
                      + ''.join('  {} 00:00-24:00\n'.format(day) for day in
                                ('monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'))
                      + '}\n')
        objects.write('define contact {\n  contact_name nobody\n  host_notifications_enabled 0\n'
                      '  service_notifications_enabled 0\n  host_notification_period always\n'
                      '  service_notification_period always\n  host_notification_options n\n'
                      '  service_notification_options n\n  host_notification_commands none\n'
                      '  service_notification_commands none\n}\n')
        objects.write('define command {\n  command_name none\n  command_line /bin/true\n}\n')
        objects.write('define host {\n  host_name fenmar-test\n  address 127.0.0.1\n'
                      '  max_check_attempts 1\n  check_period always\n  active_checks_enabled 0\n'
                      '  contacts nobody\n  notification_period always\n}\n')
        for name, args, _, _, _ in cases:
            zone = [arg for arg in args if arg.startswith('TZ=')]
            args = [arg for arg in args if not arg.startswith('TZ=')]
            prefix = '/usr/bin/env {} '.format(zone[0]) if zone else ''
            objects.write('define command {{\n  command_name check_fenmar_{}\n'
                          '  command_line {}/usr/bin/python3 {} {}\n}}\n'.format(name, prefix, plugin, ' '.join(args)))
            objects.write('define service {{\n  host_name fenmar-test\n  service_description {0}\n'
                          '  check_command check_fenmar_{0}\n  max_check_attempts 1\n'
                          '  check_interval 3600\n  retry_interval 3600\n  check_period always\n'
                          '  contacts nobody\n  notification_period always\n}}\n'.format(name))


def read_status(path):
    """The servicestatus blocks of status.dat, by service description."""
    services = {}
    try:
        with open(path, encoding='utf-8', errors='replace') as status:
            block = None
            for line in status:
                line = line.strip()
                if line == 'servicestatus {':
                    block = {}
                elif line == '}' and block is not None:
                    services[block.get('service_description')] = block
                    block = None
                elif block is not None and '=' in line:
                    key, value = line.split('=', 1)
                    block[key] = value
    except FileNotFoundError:
        pass
    return services


def main():
    nagios = find_nagios()
    if nagios is None:
        if os.environ.get('CI') == 'true':
            print('FAIL - nagios4 is not installed (apt-get install nagios4-core)')
            return 1
        print('skip - nagios4 is not installed (apt-get install nagios4-core)')
        return 77
    tally = Tally()
    scratch = tempfile.mkdtemp()
    os.chmod(scratch, 0o755)
    process = None
    try:
        fenmar, plugin = copy_tools(os.path.abspath(sys.argv[1]), scratch)
        etc, var = os.path.join(scratch, 'etc'), os.path.join(scratch, 'var')
        os.mkdir(etc)
        os.mkdir(var)
        os.mkdir(os.path.join(var, 'checkresults'))
        user = pwd.getpwnam(NAGIOS_USER)
        for directory in (var, os.path.join(var, 'checkresults')):
            os.chown(directory, user.pw_uid, user.pw_gid)
        cases = setup_cases(fenmar, scratch)
        write_configuration(etc, var, cases, plugin)
        verify = subprocess.run([nagios, '-v', os.path.join(etc, 'nagios.cfg')],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if not tally.check('nagios accepts the generated configuration', verify.returncode == 0,
                           verify.stdout):
            return tally.finish('nagios checks')
        process = subprocess.Popen([nagios, os.path.join(etc, 'nagios.cfg')], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 60
        services = {}
        while time.monotonic() < deadline:
            services = read_status(os.path.join(var, 'status.dat'))
            if len(services) == len(cases) and all(s.get('has_been_checked') == '1' for s in services.values()):
                break
            if process.poll() is not None:
                break
            time.sleep(0.5)
        for name, _, state, status, long_line in cases:
            service = services.get(name, {})
            output, perfdata = service.get('plugin_output', ''), service.get('performance_data', '')
            line = output + (' | ' + perfdata if perfdata else '')
            long_output = service.get('long_plugin_output', '').split('\\n')
            tally.check('nagios shows "{}" in state {}, with the plugin\'s output'.format(name, state),
                        service.get('has_been_checked') == '1' and service.get('current_state') == str(state)
                        and line.startswith(status.rstrip(' |') if not perfdata else status)
                        and (long_line is None or any(entry.startswith(long_line) for entry in long_output)),
                        'want state {}: {}\n{}\ngot: {}'.format(
                            state, status, long_line or '', {key: service.get(key) for key in (
                                'current_state', 'plugin_output', 'long_plugin_output',
                                'performance_data', 'has_been_checked')}))
        many = services.get('many', {}).get('long_plugin_output', '').split('\\n')
        tally.check('nagios holds the capped long output of 100000 missing files: 50 lines and one more',
                    len(many) == 51, '{} lines'.format(len(many)))
        # No pid file: the stand-in never ran, which fails the check too.
        children = []
        pid_file = os.path.join(scratch, 'slow', 'stub.pid')
        if os.path.exists(pid_file):
            with open(pid_file) as pids:
                children = [int(pid) for pid in pids.read().split()]
        tally.check('the timed out dry run and its child were killed',
                    bool(children) and all(process_gone(pid) for pid in children), repr(children))
    finally:
        if process is not None and process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        if os.environ.get('KEEP_SCRATCH'):
            print('scratch directory kept: ' + scratch)
        else:
            shutil.rmtree(scratch)
    return tally.finish('nagios checks')


if __name__ == '__main__':
    sys.exit(main())
