"""fenmar_report: the result of a Fenmar run as the monitoring scripts
beside this file read it (check_fenmar, fenmar-textfile), in one place: the
JSON Lines of fmreport.jsonl, which every run writes beside fmreport.txt,
and of the dry run's `fenmar --dry-run --json`, and the stamp line of
fenmar.cfg. The text report's shape is never read.

Everything is read line by line, each line bounded (MAX_LINE), so a report
of millions of entries takes no more memory than one of ten, and the files
of the working directory are opened only when they are regular files
(open_regular): a link to a device or a FIFO there is refused, not read
without end.

The lines (read_objects), each one JSON object with a "type":
  run       first: "date", "time" (as printed), "stamp" (RFC 3339 UTC),
            "stamp_text" (the stamp line the run wrote to fenmar.cfg)
  entry     one per file entry, in list order: "line", "name" (as written,
            a template keeps its #), "path" (as looked up), "found", and
            "size", "last_write" for a found one, "missing_days",
            "at_least" for a missed one, "stale", "stale_hours",
            "too_small", "min_size" where the list's rules fire
  summary   fmreport.jsonl's last: the counts
  finding   the dry run: "line" and "text", a line of the list that will
            not do what it seems to say
  verdict   the dry run's last: the counts, "exit_code" (what a run
            started now would end with) and "reason"
A key at its default (false, 0, null, "") is left out, so a reader takes a
missing key as its default (value()); keys this reader does not know are
ignored. A string that is not UTF-8 comes with "<key>_hex", all its bytes,
read back by raw() as bytes.

The stamp line of fenmar.cfg (read_stamp) is the time of the last run that
completed; a report is that run's when its run object's "stamp_text" is the
same line (report_behind).
"""

import json
import os
import re
import stat

STAMP = re.compile(rb'[ \t\n\v\f\r]*([+-]?)(\d+):[ \t\n\v\f\r]*([+-]?)(\d+)')
TIME = re.compile(r'(\d{4,5})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{7})Z')

# The longest line kept: a longer one is cut there (its rest is read and
# dropped), and is then no JSON. No line these scripts need comes near it:
# an entry's line of names of 256 bytes, each also in hexadecimal, or a
# stamp line of thousands of digits, is some kilobytes.
MAX_LINE = 1 << 20
BLOCK = 1 << 16
FILETIME_EPOCH_OFFSET = 11644473600  # seconds from 1601-01-01 to 1970-01-01


class BadLine(ValueError):
    """A line of the JSON that is no JSON object with a "type"."""

    def __init__(self, number, why):
        super().__init__('line {} is no JSON object of fenmar ({})'.format(number, why))
        self.number = number


class NotRegular(Exception):
    """A name of the working directory that holds no regular file: `what`
    says what it holds ("a directory", "a FIFO", "a device", ...)."""

    def __init__(self, path, what):
        super().__init__('{} is {}'.format(path, what))
        self.path = path
        self.what = what


def kind_of(mode):
    if stat.S_ISDIR(mode):
        return 'a directory'
    if stat.S_ISFIFO(mode):
        return 'a FIFO'
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return 'a device'
    if stat.S_ISSOCK(mode):
        return 'a socket'
    return 'no regular file'


def open_regular(path):
    """`path` opened for reading, binary, when it is (or links to) a regular
    file; NotRegular otherwise, OSError when it cannot be opened. The open
    never waits (O_NONBLOCK: a FIFO answers at once), and the check is made
    on the opened file, so nothing can be swapped in between."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        mode = os.fstat(fd).st_mode
        if not stat.S_ISREG(mode):
            raise NotRegular(path, kind_of(mode))
        return os.fdopen(fd, 'rb', buffering=1 << 16)
    except BaseException:
        os.close(fd)
        raise


def read_lines(stream):
    """The lines of a binary stream (a file, a pipe), LF or CR LF ended,
    without their ends; each at most MAX_LINE bytes (see there). Read in
    blocks and split in C, as a million lines want."""
    carry, cut = b'', False
    while True:
        block = stream.read1(BLOCK)
        if not block:
            break
        lines = block.split(b'\n')
        if cut:
            if len(lines) == 1:
                continue        # still the rest of a line that was cut
            lines[0], cut = carry, False
        elif carry:
            lines[0] = carry + lines[0]
        carry = lines.pop()
        if len(carry) > MAX_LINE:
            carry, cut = carry[:MAX_LINE], True
        for line in lines:
            if len(line) > MAX_LINE:
                line = line[:MAX_LINE]
            elif line.endswith(b'\r'):
                line = line[:-1]
            yield line
    if carry:
        yield carry[:-1] if carry.endswith(b'\r') else carry


DECODER = json.JSONDecoder()


def parse_object(line, number):
    """The JSON object of one line (bytes, UTF-8), its `number` for the
    error: BadLine for a line that is no object with a type."""
    try:
        data = line.decode('utf-8')
        if data[:1] != '{':
            data = data.strip()
        item, end = DECODER.raw_decode(data)
    except ValueError as error:     # UnicodeDecodeError too
        raise BadLine(number, 'not JSON: {}'.format(error))
    if end != len(data) and data[end:].strip():
        raise BadLine(number, 'not JSON: more after the object')
    if type(item) is not dict or type(item.get('type')) is not str:
        raise BadLine(number, 'no object with a "type"')
    return item


def read_objects(stream):
    """The JSON objects of a stream of JSON Lines, one at a time; blank
    lines are skipped. BadLine for a line that is no object with a type."""
    for number, line in enumerate(read_lines(stream), 1):
        if line.strip():
            yield parse_object(line, number)


def value(item, key, default):
    """item[key] when it is of the default's kind, else the default (a key
    left out is at its default)."""
    found = item.get(key, default)
    if isinstance(default, bool):
        return found if isinstance(found, bool) else default
    if isinstance(default, int):
        return found if isinstance(found, int) and not isinstance(found, bool) else default
    return found if isinstance(found, str) else default


def raw(item, key):
    """The bytes of a string value: from "<key>_hex" when the name is not
    UTF-8, else its UTF-8."""
    hexed = item.get(key + '_hex')
    if isinstance(hexed, str):
        try:
            return bytes.fromhex(hexed)
        except ValueError:
            pass
    return value(item, key, '').encode('utf-8', 'surrogateescape')


def text(data):
    """Bytes of Fenmar's files as text: bytes that are not UTF-8 as \\xHH."""
    return data.decode('utf-8', 'backslashreplace')


def days_from_civil(year, month, day):
    """Days from 1970-01-01 to a date of the proleptic Gregorian calendar,
    for years of five digits too (which datetime does not take)."""
    year -= month <= 2
    era = year // 400
    of_era = year - era * 400
    of_year = (153 * (month + (-3 if month > 2 else 9)) + 2) // 5 + day - 1
    of_era_days = of_era * 365 + of_era // 4 - of_era // 100 + of_year
    return era * 146097 + of_era_days - 719468


def time_seconds(stamp):
    """The Unix time of one of the JSON's times ("2026-12-26T02:17:21.0000000Z"),
    or None when it is none."""
    match = TIME.fullmatch(stamp) if isinstance(stamp, str) else None
    if match is None:
        return None
    year, month, day, hour, minute, second, ticks = (int(part) for part in match.groups())
    return (days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second
            + ticks / 10**7)


def modulo_32(sign, digits):
    """A signed decimal number modulo 2^32, as fenmar reads a stamp half,
    for numbers of any length (int() refuses a string of thousands of
    digits)."""
    value = 0
    for at in range(0, len(digits), 18):
        chunk = digits[at:at + 18]
        value = (value * 10 ** len(chunk) + int(chunk)) % 2**32
    return (-value) % 2**32 if sign == b'-' else value


def stamp_seconds(line):
    """The Unix time of a stamp line ("low:high", FILETIME halves), or None
    when the line holds none. Read as fenmar reads it: white space, a
    number, ':', white space, a number, anything after; numbers modulo 2^32."""
    match = STAMP.match(line)
    if not match:
        return None
    low = modulo_32(match.group(1), match.group(2))
    high = modulo_32(match.group(3), match.group(4))
    ticks = (high << 32) | low
    return ticks / 10**7 - FILETIME_EPOCH_OFFSET


def read_stamp(path):
    """(the stamp line's text, its Unix time) from the list's stamp slot
    (the first line that is no path-change line, no comment and not blank),
    or (None, None) when the list holds no stamp there; the time None when
    the line holds no stamp. A Ctrl-Z byte ends the list, and a byte order
    mark before the first line is no part of it. NotRegular or OSError
    when the list cannot be read."""
    with open_regular(path) as listfile:
        for number, line in enumerate(read_lines(listfile)):
            if number == 0 and line.startswith(b'\xef\xbb\xbf'):
                line = line[3:]
            last = b'\x1a' in line
            if last:
                line = line[:line.index(b'\x1a')]
            words = line.strip(b' \t')
            if line[:5].upper() != b'PATH=' and words and not words.startswith(b';'):
                seconds = stamp_seconds(line)
                return (line, seconds) if seconds is not None else (None, None)
            if last:
                break
    return None, None


def report_behind(run, stamp_line, stamp):
    """Whether the report whose run object is `run` is older than the
    list's stamp (`stamp_line`, its time `stamp`): the last run could not
    replace it. The report of the run that wrote the stamp names the same
    line; one of a later run (whose list could not be replaced) is not
    behind, and one of a run without a stamp is."""
    if stamp is None:
        return False
    line = raw(run, 'stamp_text')
    if line == stamp_line:
        return False
    seconds = stamp_seconds(line) if line else None
    return seconds is None or seconds < stamp


def count(found):
    """A whole number of the JSON, or 0 for anything else (a key left out)."""
    return found if type(found) is int else 0


class Entry:
    """One entry object: a file found (its `size` and `last_write`, the
    hours of a stale file, the rule of a too small one), or one missing
    for `days` days (`at_least` for a lower bound). `shown` is the name as
    the report shows it (a template's # as the run's `date`), `label` as
    the list holds it, both as text; they, the path and the times are made
    only when asked for, as a million entries want."""

    __slots__ = ('item', 'date', 'missing', 'days', 'at_least', 'stale_hours', 'too_small_under', 'unseen')

    def __init__(self, item, date):
        get = item.get
        self.item = item
        self.date = date
        self.missing = get('found') is not True
        self.days = count(get('missing_days'))
        self.at_least = get('at_least') is True
        self.stale_hours = count(get('stale_hours')) if get('stale') is True else None
        self.too_small_under = count(get('min_size')) if get('too_small') is True else None
        self.unseen = None

    @property
    def label(self):
        return text(raw(self.item, 'name'))

    @property
    def shown(self):
        name = raw(self.item, 'name')
        return text(name.replace(b'#', self.date.encode(), 1) if self.date else name)

    @property
    def path(self):
        return raw(self.item, 'path')

    @property
    def size(self):
        return count(self.item.get('size'))

    @property
    def last_write(self):
        return time_seconds(self.item.get('last_write'))

    def absence(self):
        unit = 'day' if self.days == 1 else 'days'
        return '{}{} {}'.format('at least ' if self.at_least else '', self.days, unit)


class Verdict:
    """A dry run's verdict: `counts` by name ('entries', 'not_found',
    'stale', 'too_small', 'problems'), and `code` and `why`: what a run
    started now would end with."""

    def __init__(self, item):
        self.counts = {key: value(item, key, 0)
                       for key in ('entries', 'not_found', 'stale', 'too_small', 'problems')}
        self.code = value(item, 'exit_code', 0)
        self.why = text(raw(item, 'reason'))


def finding(item):
    """(line number or None, what) of a finding object."""
    number = value(item, 'line', 0)
    return (number or None, text(raw(item, 'text')))
