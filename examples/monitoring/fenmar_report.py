"""fenmar_report: the report of a Fenmar run as the monitoring scripts
beside this file read it (check_fenmar, fenmar-textfile), from fmreport.txt
or from the output of a dry run, in one place. Everything is read line by
line, each line bounded (MAX_LINE), so a report of millions of entries
takes no more memory than one of ten, and the files of the working
directory are opened only when they are regular files (open_regular): a
link to a device or a FIFO there is refused, not read without end.

The report is found by its shape: the last header line
  MRV Fenmar Report for <mm-dd-yyyy> at <hh>h <mm>m <ss>s
and after it one line per file entry, in the order of the list:
  NAME<blanks> \\tFilesize = N<blanks> \\tChange = C[markers][anything]
  NAME<blanks> \\t***LOGS MISSING [AT LEAST ]N day(s)***[anything]
The name is everything before the first blank (a name holds no blank or
tab); an "AT LEAST n" notice is a lower bound, counted as n. Whatever
follows the change number or the notice is kept as the entry's `extra`
text: it neither hides a line nor changes its kind. In it, a found line
carries the markers of the list's rules, one or both, stale first:
  \\t***STALE n hour(s)***              last changed n hours before the run
  \\t***TOO SMALL, under m bytes***     smaller than the rule's m bytes
read as the entry's `stale_hours` and `too_small_under` (None without the
marker). Every other line after the header (a blank line, a dry run's
verdict) is no entry.

The stamp line of fenmar.cfg (read_stamp) is the time of the last run that
completed.

A dry run ends with its verdict, read by parse_verdict_line:
  Dry run: 6 entries, 2 not found, 1 problem in the list; a run now would
  end with exit code 3 (cannot create files here).
(one line): counts, each a number and what it counts, then the exit code
that a run started now would end with and why. A count that this reader
does not know (later rules add some) is kept by its words. Before the
report, a finding names each line of the list that will not do what it
seems to say:
      line 12: "report.pdf" is not a number, so only "monthly" is looked up ...
"""

import os
import re
import stat

HEADER = re.compile(rb'MRV Fenmar Report for (\d\d-\d\d-\d{4,}) at (\d\dh \d\dm \d\ds)')
ENTRY = re.compile(rb'([^ \t]+) * \t(?:Filesize = (\d+) * \tChange = (-?\d+)'
                   rb'|\*\*\*LOGS MISSING (AT LEAST )?(\d+) day\(s\)\*\*\*)(.*)', re.DOTALL)
STALE = re.compile(rb'\t\*\*\*STALE (\d+) hour\(s\)\*\*\*')
TOO_SMALL = re.compile(rb'\t\*\*\*TOO SMALL, under (\d+) bytes\*\*\*')


VERDICT = re.compile(rb'Dry run: (.*); a run now would end with exit code (\d+) \((.*)\)\.')
COUNT = re.compile(rb'(\d+) (.+)')
FINDING = re.compile(rb'    line (\d+): (.*)', re.DOTALL)
# What a verdict counts, by the words after its number (one and more).
COUNTED = {b'entry': 'entries', b'entries': 'entries', b'not found': 'not_found',
           b'problem in the list': 'problems', b'problems in the list': 'problems'}
STAMP = re.compile(rb'[ \t\n\v\f\r]*([+-]?)(\d+):[ \t\n\v\f\r]*([+-]?)(\d+)')

# The longest line kept: a longer one is cut there (its rest is read and
# dropped). No line these scripts need comes near it: a stamp line of
# thousands of digits, which fenmar reads, is some kilobytes.
MAX_LINE = 1 << 20
BLOCK = 1 << 16
FILETIME_EPOCH_OFFSET = 11644473600  # seconds from 1601-01-01 to 1970-01-01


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


def text(data):
    """Bytes of Fenmar's files as text: bytes that are not UTF-8 as \\xHH."""
    return data.decode('utf-8', 'backslashreplace')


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
    """The time of the last completed run from the list's stamp slot (the
    first line that is no path-change line, no comment and not blank),
    or None when the list holds no stamp there. A Ctrl-Z byte ends the
    list, and a byte order mark before the first line is no part of it.
    NotRegular or OSError when the list cannot be read."""
    with open_regular(path) as listfile:
        for number, line in enumerate(read_lines(listfile)):
            if number == 0 and line.startswith(b'\xef\xbb\xbf'):
                line = line[3:]
            last = b'\x1a' in line
            if last:
                line = line[:line.index(b'\x1a')]
            words = line.strip(b' \t')
            if line[:5].upper() != b'PATH=' and words and not words.startswith(b';'):
                return stamp_seconds(line)
            if last:
                break
    return None


class Entry:
    """One report line: a file found (with its size, and the hours of a
    stale file or the bound of a too small one), or one missing for `days`
    days (`at_least` for a lower bound)."""

    __slots__ = ('name', 'size', 'missing', 'days', 'at_least', 'extra', 'stale_hours',
                 'too_small_under', 'unseen')

    def __init__(self, name, size=None, days=0, at_least=False, extra='',
                 stale_hours=None, too_small_under=None):
        self.name = name
        self.size = size
        self.missing = size is None
        self.days = days
        self.at_least = at_least
        self.extra = extra
        self.stale_hours = stale_hours
        self.too_small_under = too_small_under
        self.unseen = None

    def absence(self):
        unit = 'day' if self.days == 1 else 'days'
        return '{}{} {}'.format('at least ' if self.at_least else '', self.days, unit)


def parse_header(line):
    """(date, time of day) of a report header line, or None."""
    match = HEADER.fullmatch(line)
    return (text(match.group(1)), text(match.group(2))) if match else None


def parse_entry(line):
    """The Entry of a report line after the header, or None."""
    match = ENTRY.fullmatch(line)
    if not match:
        return None
    name, size, _change, at_least, days, extra = match.groups()
    if size is not None:
        stale, too_small = STALE.search(extra), TOO_SMALL.search(extra)
        return Entry(text(name), size=int(size), extra=text(extra),
                     stale_hours=int(stale.group(1)) if stale else None,
                     too_small_under=int(too_small.group(1)) if too_small else None)
    return Entry(text(name), days=int(days), at_least=at_least is not None, extra=text(extra))


class Verdict:
    """A dry run's verdict: `counts` by name ('entries', 'not_found',
    'problems', or the words of a count this reader does not know), and
    `code` and `why`: what a run started now would end with."""

    def __init__(self, counts, code, why):
        self.counts = counts
        self.code = code
        self.why = why


def parse_verdict_line(line):
    """The Verdict of one line of a dry run's output, or None."""
    match = VERDICT.fullmatch(line)
    if not match:
        return None
    counts = {}
    for part in match.group(1).split(b', '):
        count = COUNT.fullmatch(part)
        if count is None:
            return None
        counts[COUNTED.get(count.group(2), text(count.group(2)))] = int(count.group(1))
    return Verdict(counts, int(match.group(2)), text(match.group(3)))


def parse_finding(line):
    """(line number, what) of a dry run's finding line, or None."""
    match = FINDING.fullmatch(line)
    return (int(match.group(1)), text(match.group(2))) if match else None
