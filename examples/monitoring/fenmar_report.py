"""fenmar_report: the report of a Fenmar run as the monitoring scripts
beside this file read it (check_fenmar, fenmar-textfile), from fmreport.txt
or from the output of a dry run, in one place.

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

A dry run ends with its verdict, read by parse_verdict:
  Dry run: 6 entries, 2 not found, 1 problem in the list; a run now would
  end with exit code 3 (cannot create files here).
(one line): counts, each a number and what it counts, then the exit code
that a run started now would end with and why. A count that this reader
does not know (later rules add some) is kept by its words. Before the
report, a finding names each line of the list that will not do what it
seems to say:
      line 12: "report.pdf" is not a number, so only "monthly" is looked up ...
"""

import re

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


def text(data):
    """Bytes of Fenmar's files as text: bytes that are not UTF-8 as \\xHH."""
    return data.decode('utf-8', 'backslashreplace')


def split_lines(data):
    """The lines of a file or of Fenmar's output, LF or CR LF."""
    lines = data.split(b'\n')
    if lines and lines[-1] == b'':
        lines.pop()
    return [line[:-1] if line.endswith(b'\r') else line for line in lines]


class Entry:
    """One report line: a file found (with its size, and the hours of a
    stale file or the bound of a too small one), or one missing for `days`
    days (`at_least` for a lower bound)."""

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

    def absence(self):
        unit = 'day' if self.days == 1 else 'days'
        return '{}{} {}'.format('at least ' if self.at_least else '', self.days, unit)


class Report:
    def __init__(self, date, time_of_day, entries, header_index):
        self.date = date                  # mm-dd-yyyy, as templates use it
        self.time_of_day = time_of_day
        self.entries = entries
        self.header_index = header_index  # the header's index in the lines


def parse_report(lines):
    """The last report in `lines`, or None when they hold no header."""
    start = None
    for index, line in enumerate(lines):
        if HEADER.fullmatch(line):
            start = index
    if start is None:
        return None
    header = HEADER.fullmatch(lines[start])
    entries = []
    for line in lines[start + 1:]:
        match = ENTRY.fullmatch(line)
        if not match:
            continue
        name, size, _change, at_least, days, extra = match.groups()
        if size is not None:
            stale, too_small = STALE.search(extra), TOO_SMALL.search(extra)
            entries.append(Entry(text(name), size=int(size), extra=text(extra),
                                 stale_hours=int(stale.group(1)) if stale else None,
                                 too_small_under=int(too_small.group(1)) if too_small else None))
        else:
            entries.append(Entry(text(name), days=int(days), at_least=at_least is not None, extra=text(extra)))
    return Report(text(header.group(1)), text(header.group(2)), entries, start)


class Verdict:
    """A dry run's verdict: `counts` by name ('entries', 'not_found',
    'problems', or the words of a count this reader does not know), and
    `code` and `why`: what a run started now would end with."""

    def __init__(self, counts, code, why):
        self.counts = counts
        self.code = code
        self.why = why


def parse_verdict(lines):
    """The verdict of a dry run's output, its last line that has the form,
    or None."""
    for line in reversed(lines):
        match = VERDICT.fullmatch(line)
        if not match:
            continue
        counts = {}
        for part in match.group(1).split(b', '):
            count = COUNT.fullmatch(part)
            if count is None:
                return None
            counts[COUNTED.get(count.group(2), text(count.group(2)))] = int(count.group(1))
        return Verdict(counts, int(match.group(2)), text(match.group(3)))
    return None


def parse_findings(lines):
    """The findings of a dry run's output: (line number, what), in order."""
    findings = []
    for line in lines:
        match = FINDING.fullmatch(line)
        if match:
            findings.append((int(match.group(1)), text(match.group(2))))
    return findings
