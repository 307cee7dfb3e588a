#include "check/report_line.h"

#include <cstring>

#include "text/decimal.h"

namespace fenmar {

namespace {
constexpr std::string_view Blanks = "                              ";  // NameColumnWidth of them
static_assert(Blanks.size() == NameColumnWidth, "enough blanks for the widest column");

constexpr std::string_view FilesizeLabel = " \tFilesize = ";
constexpr std::string_view ChangeLabel = " \tChange = ";
constexpr std::string_view MissingLabel = " \t***LOGS MISSING ";
constexpr std::string_view AtLeast = "AT LEAST ";
constexpr std::string_view DaysEnd = " day(s)***\n";
constexpr std::string_view NewEntryMissing = " \t***LOGS MISSING AT LEAST 1 day(s)***\n";
// The room the markers of every rule take at most.
constexpr std::size_t markersRoom() {
    std::size_t room = 0;
    for (const RuleRow& row : RuleRows) room += row.markerStart.size() + MaxDecimalLength + row.markerEnd.size();
    return room;
}

// A report line is the name, then a tail of bounded length that is put
// together here and appended in one piece.
constexpr std::size_t TailRoom = NameColumnWidth + FilesizeLabel.size() + MaxDecimalLength + SizeColumnWidth +
                                 ChangeLabel.size() + 1 + MaxDecimalLength + markersRoom() + 1;
static_assert(TailRoom >= NameColumnWidth + MissingLabel.size() + AtLeast.size() + MaxDecimalLength +
                              DaysEnd.size(),
              "room for the tail of a missing line");
static_assert(TailRoom >= NameColumnWidth + NewEntryMissing.size(), "room for the tail of a new-entry line");

char* put(char* at, std::string_view text) {
    // An empty view may hold a null pointer, which memcpy must not get.
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Appends the name to `out` and puts the name column's blanks at the
// start of `tail`; answers where the tail goes on.
char* startLine(std::string& out, std::string_view name, char* tail) {
    out.append(name.data(), name.size());
    return put(tail, spacePadding(name.size(), NameColumnWidth));
}

void finishLine(std::string& out, const char* tail, const char* end) {
    out.append(tail, static_cast<std::size_t>(end - tail));
}
}  // namespace

std::string_view spacePadding(std::size_t from, std::size_t to) {
    if (from >= to) return {};
    std::size_t count = to - from;
    return Blanks.substr(0, count < Blanks.size() ? count : Blanks.size());
}

int decimalDigitCount(std::uint64_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

void appendReportHeader(std::string& out, std::string_view date, std::string_view time) {
    out.append("MRV Fenmar Report for ");
    out.append(date.data(), date.size());
    out.append(" at ");
    out.append(time.data(), time.size());
    out.append("\n\n");
}

void appendFoundLine(std::string& out, std::string_view name, std::uint64_t size, SizeChange change,
                     const Freshness& freshness) {
    char tail[TailRoom];
    char* at = startLine(out, name, tail);
    at = put(at, FilesizeLabel);
    at = putUnsigned(at, size);
    at = put(at, spacePadding(static_cast<std::size_t>(decimalDigitCount(size)), SizeColumnWidth));
    at = put(at, ChangeLabel);
    if (change.shrank) *at++ = '-';
    at = putUnsigned(at, change.magnitude);
    for (const RuleRow& row : RuleRows) {
        const RuleFinding& finding = freshness.of(row.key);
        if (!finding.fired) continue;
        at = put(at, row.markerStart);
        at = putUnsigned(at, row.markerShowsMeasured ? finding.measured : finding.rule);
        at = put(at, row.markerEnd);
    }
    *at++ = '\n';
    finishLine(out, tail, at);
}

void appendMissingLine(std::string& out, std::string_view name, std::int32_t counter) {
    char tail[TailRoom];
    char* at = startLine(out, name, tail);
    at = put(at, MissingLabel);
    std::uint64_t magnitude = static_cast<std::uint64_t>(counter);
    if (counter < 0) {
        at = put(at, AtLeast);
        magnitude = 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(counter));
    }
    at = putUnsigned(at, magnitude);
    at = put(at, DaysEnd);
    finishLine(out, tail, at);
}

void appendNewEntryMissingLine(std::string& out, std::string_view name) {
    char tail[TailRoom];
    char* at = startLine(out, name, tail);
    at = put(at, NewEntryMissing);
    finishLine(out, tail, at);
}

void appendReportLine(std::string& out, std::string_view name, const EntryOutcome& outcome,
                      const Freshness& freshness) {
    switch (outcome.report) {
        case ReportKind::Found:
            appendFoundLine(out, name, outcome.recordedSize, outcome.change, freshness);
            break;
        case ReportKind::Missing:
            appendMissingLine(out, name, outcome.counter);
            break;
        case ReportKind::NewEntryMissing:
            appendNewEntryMissingLine(out, name);
            break;
    }
}

}  // namespace fenmar
