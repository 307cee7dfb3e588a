"""The monitoring scripts on a large list: check_fenmar reading the report
of a real run of 1000000 entries (the default mode), and with --forecast,
and fenmar-textfile after such a run; for each the wall time and the peak
resident memory of the script (the child's ru_maxrss), and those of a
list of 10 entries beside them, so that a growth with the size shows.
The goals: the report of a million entries read in under 5 s and under
100 MB; the memory of the large list within a few MB of the small one's.
  usage: /usr/bin/python3 bench/monitoring_bench.py FENMAR_BINARY [ENTRIES]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(HERE, 'tests', 'support'))
from workdir import real_run, stamp_text  # noqa: E402

MONITORING = os.path.join(HERE, 'examples', 'monitoring')


def measure(command, cwd, env=None):
    """(seconds, peak RSS in MB, exit code) of one command, run alone."""
    started = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.execve(command[0], command, env or os.environ)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    return time.monotonic() - started, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def main():
    fenmar = os.path.abspath(sys.argv[1])
    entries = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    scratch = tempfile.mkdtemp()
    try:
        rows = []
        for size in (10, entries):
            work = os.path.join(scratch, 'work{}'.format(size))
            # Half the files there, half missing: both kinds of line. The
            # list is written as it is made, so that this process stays
            # small: a child's peak memory counts the pages it had before
            # its exec.
            os.makedirs(os.path.join(work, 'feeds'))
            with open(os.path.join(work, 'fenmar.cfg'), 'w', newline='') as listfile:
                listfile.write('PATH=feeds\r\n{}\r\n'.format(stamp_text(time.time() - 86400)))
                for number in range(size):
                    listfile.write('f{}.csv 0 1\r\n'.format(number))
                    if number % 2 == 0:
                        open(os.path.join(work, 'feeds', 'f{}.csv'.format(number)), 'w').close()
            real_run(fenmar, work)
            check = os.path.join(MONITORING, 'check_fenmar')
            for label, command in [
                    ('check_fenmar (report)', ['/usr/bin/python3', check, '-d', work, '-t', '60']),
                    ('check_fenmar --forecast', ['/usr/bin/python3', check, '-d', work, '--forecast', '-f', fenmar,
                                                 '-t', '60'])]:
                rows.append((label, size) + measure(command, work))
            env = dict(os.environ, FENMAR_PROGRAM=fenmar, FENMAR_TEXTFILE=os.path.join(work, 'fenmar.prom'))
            rows.append(('fenmar-textfile', size) + measure(
                ['/usr/bin/python3', os.path.join(MONITORING, 'fenmar-textfile')], work, env))
        print('{:<26} {:>9} {:>9} {:>9} {:>5}'.format('script', 'entries', 'seconds', 'peak MB', 'exit'))
        for label, size, seconds, peak, code in rows:
            print('{:<26} {:>9} {:>9.2f} {:>9.1f} {:>5}'.format(label, size, seconds, peak, code))
    finally:
        shutil.rmtree(scratch)


if __name__ == '__main__':
    main()
