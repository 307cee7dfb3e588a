"""Working directories of Fenmar for the tests of the monitoring scripts:
a watch list with a stamp of a chosen age, a real run of the program over
it, and the small report of results the shell tests print.
"""

import json
import os
import shutil
import subprocess
import time

FILETIME_EPOCH_OFFSET = 11644473600  # seconds from 1601-01-01 to 1970-01-01
MONITORING = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                          'examples', 'monitoring')


def copy_tools(fenmar, scratch):
    """Copies of the program and of the monitoring scripts in `scratch`,
    which every account may search: the cases run as another account
    (nobody, the monitoring core's own) must reach them, and the checkout
    and its build may lie where only their owner may go. Answers the paths
    of the program's copy and of the plugin's."""
    tools = os.path.join(scratch, 'tools')
    shutil.copytree(MONITORING, tools)
    os.chmod(tools, 0o755)
    program = os.path.join(tools, os.path.basename(fenmar))
    shutil.copy2(fenmar, program)
    return program, os.path.join(tools, 'check_fenmar')


def stamp_text(seconds):
    """The stamp line's text for a Unix time: FILETIME low:high, decimal."""
    ticks = int((seconds + FILETIME_EPOCH_OFFSET) * 10**7)
    return '{}:{}'.format(ticks % 2**32, ticks // 2**32)


def make_workdir(directory, lines, stamp_age=None, present=(), path_line='PATH=feeds'):
    """A working directory `directory` with feeds/ and a fenmar.cfg of
    `lines` (CR LF), after `path_line` and, unless `stamp_age` is None, a
    stamp line `stamp_age` seconds old. The files named in `present` are
    made in feeds/."""
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(os.path.join(directory, 'feeds'))
    head = [path_line] if path_line else []
    if stamp_age is not None:
        head.append(stamp_text(time.time() - stamp_age))
    with open(os.path.join(directory, 'fenmar.cfg'), 'wb') as listfile:
        for line in head + list(lines):
            listfile.write(line.encode() + b'\r\n')
    for name in present:
        with open(os.path.join(directory, 'feeds', name), 'w') as feed:
            feed.write('data\n')


def list_stamp(directory):
    """The stamp line of `directory`/fenmar.cfg as text (the first line that
    is no path-change line, no comment and not blank), or None."""
    with open(os.path.join(directory, 'fenmar.cfg'), 'rb') as listfile:
        for line in listfile.read().split(b'\n'):
            line = line.rstrip(b'\r')
            if line.strip() and not line.upper().startswith(b'PATH=') and not line.strip().startswith(b';'):
                return line.decode()
    return None


def restamp_report(directory):
    """Makes `directory`/fmreport.jsonl the report of the run that wrote the
    list's stamp as it is now (its run object's stamp_text that line), as
    a test that writes a stamp of its own wants; without a report, one of
    no entries."""
    path = os.path.join(directory, 'fmreport.jsonl')
    try:
        with open(path) as report:
            items = [json.loads(line) for line in report]
    except FileNotFoundError:
        items = [{'type': 'run', 'version': 1, 'program': 'fenmar 1.0', 'date': '12-22-2026',
                  'time': '06h 00m 00s'}, {'type': 'summary'}]
    items[0]['stamp_text'] = list_stamp(directory)
    with open(path, 'w') as report:
        report.write(''.join(json.dumps(item, separators=(',', ':')) + '\n' for item in items))


def real_run(fenmar, directory, *args):
    """A real run of `fenmar` in `directory`; its exit code."""
    return subprocess.run([fenmar, *args], cwd=directory, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode


class Tally:
    """ok/FAIL lines as the shell tests print them, and the exit code."""

    def __init__(self):
        self.failures = 0

    def check(self, description, good, detail=''):
        if good:
            print('ok   - ' + description)
        else:
            print('FAIL - ' + description)
            if detail:
                print('     ' + detail.replace('\n', '\n     '))
            self.failures += 1
        return good

    def finish(self, what):
        if self.failures:
            print('{} check(s) failed'.format(self.failures))
            return 1
        print('all {} passed'.format(what))
        return 0


def process_gone(pid):
    """True when `pid` has ended (a zombie waiting for its parent counts)."""
    try:
        with open('/proc/{}/stat'.format(pid)) as stat:
            return stat.read().rsplit(')', 1)[1].split()[0] == 'Z'
    except FileNotFoundError:
        return True
