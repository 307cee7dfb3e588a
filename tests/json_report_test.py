#!/usr/bin/python3
"""The JSON report against the text report, on random lists, with the real
program in a real directory: files present, missing, old and small,
templates, wildcards, PATH= lines, rules and names that are not UTF-8.

Every run's fmreport.jsonl must be UTF-8 JSON Lines that the schema shipped
in examples/monitoring accepts, whose entries and summary say exactly what
fmreport.txt says; the dry run's JSON must be the run's lines with its
findings and a verdict that agrees with the text dry run's. The sample
files beside the schema must pass it too. Without Debian's
python3-jsonschema the schema's checks are skipped (the rest still runs),
except under CI=true, where that fails.

Usage: json_report_test.py FENMAR
"""

import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MONITORING = os.path.join(HERE, '..', 'examples', 'monitoring')
HOUR = 3600
EPOCH_AS_FILETIME = 116444736000000000

FOUND = re.compile(rb'^Filesize = (\d+) *\s\tChange = (-?\d+)'
                   rb'(?:\t\*\*\*STALE (\d+) hour\(s\)\*\*\*)?(?:\t\*\*\*TOO SMALL, under (\d+) bytes\*\*\*)?$')
MISSING = re.compile(rb'^\*\*\*LOGS MISSING (AT LEAST )?(\d+) day\(s\)\*\*\*$')
VERDICT = re.compile(r'^Dry run: (.*); a run now would end with exit code (\d) \((.*)\)\.$')


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, what, ok, detail=''):
        if not ok:
            self.failures += 1
            print('FAIL - %s %s' % (what, detail))
        return ok


def load_validator(checks):
    try:
        import jsonschema
    except ImportError:
        if os.environ.get('CI') == 'true':
            checks.check('python3-jsonschema is installed (CI=true)', False)
        else:
            print('skip - the schema checks: python3-jsonschema is not installed')
        return None
    with open(os.path.join(MONITORING, 'fmreport.schema.json'), encoding='utf-8') as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def stamp_text(seconds):
    ticks = int(seconds * 10000000) + EPOCH_AS_FILETIME
    return '%d:%d' % (ticks & 0xFFFFFFFF, ticks >> 32)


def value_bytes(obj, key):
    """The bytes of a string value, from its _hex sibling where it has one."""
    if key + '_hex' in obj:
        return bytes.fromhex(obj[key + '_hex'])
    return obj.get(key, '').encode('utf-8')


def json_lines(checks, what, data, validator):
    """The objects of JSON Lines `data`, checked as UTF-8, one per line."""
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError as error:
        checks.check(what + ' is UTF-8', False, str(error))
        return []
    checks.check(what + ' ends its last line with LF and holds no CR', text.endswith('\n') and '\r' not in text)
    objects = []
    for line in text.splitlines():
        try:
            obj = json.loads(line)
        except ValueError as error:
            checks.check(what + ': every line is JSON', False, repr(line) + ' ' + str(error))
            continue
        if validator is not None:
            errors = list(validator.iter_errors(obj))
            checks.check(what + ': the schema takes every line', not errors,
                         repr(line) + ' ' + (errors[0].message if errors else ''))
        objects.append(obj)
    return objects


def make_world(root, now):
    """The watched files: sizes, ages and names of every kind."""
    os.makedirs(os.path.join(root, 'd', 'sub'))
    files = {
        b'd/a.log': (10, 2), b'd/old.log': (5000, 30), b'd/tiny.dat': (5, 1), b'd/zero.dat': (0, 1),
        b'd/feed_1.csv': (300, 50), b'd/feed_2.csv': (2048, 3), b'd/sub/s.txt': (7, 100),
        b'd/caf\xe9.log': (12, 1), 'd/M\u00e4rz.csv'.encode('utf-8'): (4096, 1),
        b'd/big.bin': (1 << 20, 200), b'd/ctl\x01x.log': (3, 1),
    }
    for name, (size, hours) in files.items():
        path = os.path.join(root.encode(), name)
        with open(path, 'wb') as f:
            f.truncate(size)
        # Half an hour off the hour, so that no age is near a whole hour
        # between the dry run and the run.
        at = now - hours * HOUR - HOUR / 2
        os.utime(path, (at, at))


def random_list(rng, root, now):
    d = os.path.join(root, 'd').encode()
    paths = [b'PATH=' + d, b'PATH=' + d + b'/sub/', b'PATH=' + d + b'/nowhere', b'PATH=x', b'path=' + d]
    names = [b'a.log', b'old.log', b'tiny.dat', b'zero.dat', b'feed_*.csv', b'feed_?.csv', b'missing.txt',
             b'caf\xe9.log', 'M\u00e4rz.csv'.encode('utf-8'), b'big.bin', b'gone_#.zip', b's.txt', b'ctl\x01x.log',
             b'*.nothing', b'bad\xff\xfe.log']
    rules = [b';MAXAGE=26h', b';MAXAGE=2d', b';MINSIZE=1k', b';MINSIZE=0', b';MAXAGE=', b';MINSIZE=',
             b'; maxage=1h', b';MINSIZE=1kb']
    lines = [b'; random list']
    if rng.random() < 0.7:
        lines.append(stamp_text(now - rng.choice([HOUR, 26 * HOUR, 3 * 24 * HOUR])).encode())
    for _ in range(rng.randint(0, 120)):
        k = rng.random()
        if k < 0.1:
            lines.append(rng.choice(paths))
        elif k < 0.2:
            lines.append(rng.choice(rules))
        elif k < 0.25:
            lines.append(rng.choice([b'', b'; a comment', b'\t']))
        else:
            line = rng.choice(names)
            if rng.random() < 0.6:
                line += b' ' + str(rng.randint(-5, 5)).encode()
                if rng.random() < 0.6:
                    line += b' ' + str(rng.randint(0, 5000)).encode()
            lines.append(line)
    return b'\r\n'.join(lines) + b'\r\n'


def report_lines(report):
    lines = report.split(b'\r\n')
    return [line for line in lines[2:] if line]


def compare_with_text(checks, objects, report, run_code, new_list):
    if not checks.check('the JSON report has its run and its summary',
                        len(objects) >= 2 and objects[0]['type'] == 'run' and objects[-1]['type'] == 'summary'):
        return
    run, summary, entries = objects[0], objects[-1], objects[1:-1]
    checks.check('the JSON report holds entries only between its run and its summary',
                 all(e['type'] == 'entry' for e in entries))
    texts = report_lines(report)
    if not checks.check('an entry for every line of the text report', len(entries) == len(texts),
                        '%d against %d' % (len(entries), len(texts))):
        return
    counts = {'entries': 0, 'found': 0, 'missing': 0, 'stale': 0, 'too_small': 0}
    lines = [e['line'] for e in entries]
    checks.check('the entries in list order', lines == sorted(lines) and len(set(lines)) == len(lines))
    for entry, text in zip(entries, texts):
        cut = text.index(b' \t')
        name, rest = text[:cut].rstrip(b' '), text[cut + 2:]
        detail = repr(text) + ' ' + json.dumps(entry)
        checks.check('the entry looked up what the report names', value_bytes(entry, 'path').endswith(name), detail)
        counts['entries'] += 1
        found = FOUND.match(rest)
        if found:
            counts['found'] += 1
            stale, small = found.group(3), found.group(4)
            checks.check('a found entry as the report has it',
                         entry.get('found') is True and entry.get('size', 0) == int(found.group(1)) and
                         entry.get('change', 0) == int(found.group(2)) and 'last_write' in entry and
                         entry.get('counter', 0) == 0 and 'missing_days' not in entry, detail)
            checks.check('stale as the report marks it',
                         entry.get('stale', False) == (stale is not None) and
                         entry.get('stale_hours', 0) == int(stale or 0), detail)
            checks.check('too small as the report marks it',
                         entry.get('too_small', False) == (small is not None) and
                         (small is None or entry.get('min_size') == int(small)), detail)
            counts['stale'] += stale is not None
            counts['too_small'] += small is not None
            continue
        missing = MISSING.match(rest)
        if not checks.check('a report line of a known form', missing is not None, detail):
            continue
        counts['missing'] += 1
        checks.check('a missing entry as the report has it',
                     'found' not in entry and entry.get('missing_days', 0) == int(missing.group(2)) and
                     entry.get('at_least', False) == (missing.group(1) is not None) and
                     not entry.get('stale') and not entry.get('too_small'), detail)
    problem = counts['missing'] + counts['stale'] + counts['too_small'] > 0
    expected = dict(counts, exit_code=1 if problem else 0)
    shown = {key: summary.get(key, 0) for key in expected}
    checks.check('the summary counts the entries', shown == expected, '%r against %r' % (shown, expected))
    checks.check('the summary\'s exit code is the run\'s', run_code == expected['exit_code'], str(run_code))
    stamp = run.get('stamp_text', '')
    list_lines = new_list.split(b'\r\n')
    checks.check('the run line\'s stamp is the new list\'s',
                 (stamp.encode() in list_lines) if entries else ('stamp' not in run), stamp)


def compare_dry_run(checks, dry_objects, text_output, run_objects, dry_code, text_code):
    checks.check('the JSON dry run ends as the text dry run', dry_code == text_code, '%d %d' % (dry_code, text_code))
    verdicts = [o for o in dry_objects if o['type'] == 'verdict']
    if not checks.check('one verdict, last', len(verdicts) == 1 and dry_objects[-1]['type'] == 'verdict'):
        return
    verdict = verdicts[0]
    findings = [o for o in dry_objects if o['type'] == 'finding']
    lines = [o for o in dry_objects if o['type'] not in ('finding', 'verdict')]
    checks.check('the dry run\'s lines are the run\'s', lines == run_objects,
                 json.dumps(lines)[:300] + ' against ' + json.dumps(run_objects)[:300])
    text = text_output.decode('utf-8', 'replace').rstrip('\n').split('\n')[-1]
    m = VERDICT.match(text)
    if not checks.check('the text verdict is there', m is not None, repr(text)):
        return
    numbers = {}
    for part in m.group(1).split(', '):
        number, words = part.split(' ', 1)
        numbers[words] = int(number)
    counted = {
        'entries': numbers.get('entries', numbers.get('entry', 0)),
        'not_found': numbers.get('not found', 0),
        'stale': numbers.get('stale', 0),
        'too_small': numbers.get('too small', 0),
        'problems': numbers.get('problems in the list', numbers.get('problem in the list', 0)),
    }
    shown = {key: verdict.get(key, 0) for key in counted}
    checks.check('the JSON verdict counts as the text verdict', shown == counted, '%r against %r' % (shown, counted))
    checks.check('the JSON verdict foresees what the text verdict does',
                 verdict.get('exit_code', 0) == int(m.group(2)) and verdict.get('reason', '') == m.group(3),
                 json.dumps(verdict) + ' ' + text)
    checks.check('a finding for every problem', len(findings) == verdict.get('problems', 0))
    # A finding comes right after the entry it names, or after the entries
    # before the line it names.
    last_line = 0
    for obj in dry_objects:
        if obj['type'] == 'entry':
            checks.check('an entry after the findings of earlier lines', obj['line'] > last_line or
                         obj['line'] == last_line, json.dumps(obj))
            last_line = obj['line']
        elif obj['type'] == 'finding':
            checks.check('a finding in its place', obj.get('line', last_line) >= last_line, json.dumps(obj))
            last_line = obj.get('line', last_line)


def run_in(program, work, arguments):
    result = subprocess.run([program] + arguments, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=60)
    return result.returncode, result.stdout


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    checks = Checks()
    validator = load_validator(checks)
    if validator is not None:
        for sample in ('fmreport.sample.jsonl', 'dry-run.sample.jsonl'):
            with open(os.path.join(MONITORING, sample), 'rb') as f:
                json_lines(checks, sample, f.read(), validator)
    rng = random.Random(20261226)
    with tempfile.TemporaryDirectory() as root:
        now = time.time()
        make_world(root, now)
        base = os.path.join(root, 'd') + '/'
        for round_number in range(30):
            work = os.path.join(root, 'w%d' % round_number)
            os.mkdir(work)
            listing = random_list(rng, root, now)
            with open(os.path.join(work, 'fenmar.cfg'), 'wb') as f:
                f.write(listing)
            failures = checks.failures
            dry_code, dry_output = run_in(program, work, ['--dry-run', '--json', base])
            text_code, text_output = run_in(program, work, ['--dry-run', base])
            dry_objects = json_lines(checks, 'the JSON dry run', dry_output, validator)
            code, _ = run_in(program, work, [base])
            checks.check('the run completes', code in (0, 1), str(code))
            with open(os.path.join(work, 'fmreport.jsonl'), 'rb') as f:
                objects = json_lines(checks, 'fmreport.jsonl', f.read(), validator)
            with open(os.path.join(work, 'fmreport.txt'), 'rb') as f:
                report = f.read()
            with open(os.path.join(work, 'fenmar.cfg'), 'rb') as f:
                new_list = f.read()
            compare_with_text(checks, objects, report, code, new_list)
            # The dry run forecast the run's lines; the run's stamp, date
            # and time are its own.
            run_objects = [dict(o) for o in objects]
            dry_run_line = next((o for o in dry_objects if o['type'] == 'run'), None)
            if run_objects and dry_run_line is not None:
                run_objects[0] = dry_run_line
            compare_dry_run(checks, dry_objects, text_output, run_objects, dry_code, text_code)
            if checks.failures != failures:
                print('--- round %d, the list:\n%r' % (round_number, listing))
                break
    if checks.failures:
        print('%d check(s) failed' % checks.failures)
        return 1
    print('ok - 30 random lists: fmreport.jsonl agrees with fmreport.txt, the JSON dry run with the text one')
    return 0


if __name__ == '__main__':
    sys.exit(main())
