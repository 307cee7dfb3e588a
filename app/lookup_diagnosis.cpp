/*
 * Builds the console text of a dry run by appending to a string that the caller owns. Nothing is
 * cleared, so successive calls add up in call order. Reason lines and directory lines take a
 * directory's state from one shared switch, so both word it alike, and the findings share one
 * opening that carries the line number. The look-alike check also judges its line itself and tells
 * by its result whether it appended.
 */
#include "app/lookup_diagnosis.h"

#include "app/console_text.h"
#include "platform/wildcard.h"
#include "text/decimal.h"

namespace fenmar {

namespace {

void append(std::string& out, std::string_view text) { out.append(text.data(), text.size()); }

// `text` with each tab shown as \t.
void appendShown(std::string& out, std::string_view text) {
    // A blank is copied as it is; a tab would otherwise look like blanks on the console.
    for (char c : text) {
        if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
}

// What is wrong with a directory, said after its name.
void appendDirectoryState(std::string& out, const LookupDiagnosis& diagnosis) {
    // Adds neither a leading blank nor a line break, since both callers write those around it.
    switch (diagnosis.failure) {
        case LookupFailure::None:
            append(out, DirectorySearchable);
            break;
        // A directory that was itself the thing looked up can be the missing name. Reason lines
        // handle NameMissing before they come here.
        case LookupFailure::NameMissing:
        case LookupFailure::DirectoryMissing:
            append(out, DirectoryMissing);
            break;
        case LookupFailure::NotADirectory:
            append(out, DirectoryNotADirectory);
            break;
        case LookupFailure::AccessDenied:
            append(out, DirectoryAccessDenied);
            break;
        case LookupFailure::BadName:
            append(out, DirectoryBadName);
            break;
        case LookupFailure::OutOfResources:
        case LookupFailure::OtherError:
            // The text opens a parenthesis that is closed after the number, as in "cannot be
            // checked (system error 1117)".
            append(out, DirectoryUncheckable);
            appendUnsigned(out, diagnosis.systemError);
            out += ')';
            break;
    }
}

}  // namespace

// `nameStart` must not exceed the path's length, or substr throws. The directory part keeps its
// separator: "/srv/feeds/orders.csv" with 11 splits into "/srv/feeds/" and "orders.csv".
void appendReasonLine(std::string& out, std::string_view fullPath, std::size_t nameStart,
                      const LookupDiagnosis& diagnosis) {
    std::string_view directory = fullPath.substr(0, nameStart);
    std::string_view name = fullPath.substr(nameStart);
    append(out, ReasonPrefix);
    switch (diagnosis.failure) {
        case LookupFailure::None:
            append(out, ReasonThereNow);
            break;
        case LookupFailure::NameMissing:
            // A pattern has no single file to name, so its sentence puts the directory first and
            // the pattern last.
            if (hasWildcard(name)) {
                append(out, ReasonNoMatchIn);
                append(out, directory);
                append(out, ReasonNoMatchEnd);
                append(out, name);
            } else {
                append(out, ReasonNoFileNamed);
                append(out, name);
                append(out, ReasonNoFileIn);
                append(out, directory);
            }
            break;
        case LookupFailure::BadName:
            append(out, ReasonBadName);
            break;
        case LookupFailure::OutOfResources:
        case LookupFailure::OtherError:
            append(out, ReasonSystemError);
            appendUnsigned(out, diagnosis.systemError);
            break;
        // The remaining failures concern the directory, not the name, so the line names the
        // directory and its state.
        default:
            append(out, directory);
            out += ' ';
            appendDirectoryState(out, diagnosis);
            break;
    }
    out += '\n';
}

namespace {

// A number and its unit, the singular for 1: "1 hour", "26 hours".
void appendCount(std::string& out, std::uint64_t number, std::string_view one, std::string_view more) {
    // Zero takes the plural, as in "0 bytes".
    appendUnsigned(out, number);
    append(out, number == 1 ? one : more);
}

}  // namespace

void appendRuleReasons(std::string& out, const Freshness& freshness) {
    // The order of the table is the order of the lines. An entry that broke both rules gets two
    // lines, and one that broke none gets nothing.
    for (const RuleRow& row : RuleRows) {
        const RuleFinding& finding = freshness.of(row.key);
        if (!finding.fired) continue;
        append(out, ReasonPrefix);
        append(out, row.reasonStart);
        appendCount(out, finding.measured, row.unitOne, row.unitMany);
        append(out, row.reasonMiddle);
        // The unit is chosen again for the limit, so 2 measured against 1 reads "2 hours" and then
        // "1 hour".
        appendCount(out, finding.rule, row.unitOne, row.unitMany);
        out += '\n';
    }
}

void appendDirectoryLine(std::string& out, std::string_view label, std::string_view directory,
                         const LookupDiagnosis& diagnosis) {
    append(out, label);
    append(out, directory);
    out += ' ';
    appendDirectoryState(out, diagnosis);
    out += '\n';
}

namespace {

// Leaves the line open; the caller adds the finding and the line break.
void appendFindingStart(std::string& out, std::size_t lineNumber) {
    append(out, FindingPrefix);
    appendUnsigned(out, lineNumber);
    append(out, FindingAfterNumber);
}

}  // namespace

void appendLostWordsFinding(std::string& out, std::size_t lineNumber, const EntryLoss& loss) {
    appendFindingStart(out, lineNumber);
    out += '"';
    append(out, loss.word);
    // The entry's name is used only in this case; the other text needs just the lost word.
    if (loss.lost == LostWords::AfterName) {
        append(out, FindingNotANumber);
        append(out, loss.name);
        append(out, FindingOnlyTheName);
    } else {
        append(out, FindingAfterThird);
    }
    out += '\n';
}

void appendTrailingBlanksFinding(std::string& out, std::size_t lineNumber, std::string_view trailing) {
    appendFindingStart(out, lineNumber);
    append(out, FindingTrailingBlanks);
    appendShown(out, trailing);
    append(out, FindingTrailingEnd);
    out += '\n';
}

void appendRefusedPathFinding(std::string& out, std::size_t lineNumber, PathLineResult result) {
    appendFindingStart(out, lineNumber);
    append(out, FindingPathRefused);
    // Any result but PathTooLong reads as too short, so an accepted line must not be passed.
    append(out, result == PathLineResult::PathTooLong ? FindingPathTooLong : FindingPathTooShort);
    append(out, FindingPathLengths);
    appendUnsigned(out, MaxPathLineLength);
    append(out, FindingPathLengthsEnd);
    out += '\n';
}

void appendLongNameFinding(std::string& out, std::size_t lineNumber, std::size_t length, std::size_t limit) {
    appendFindingStart(out, lineNumber);
    append(out, FindingLongName);
    // The length comes from the caller, in the same unit as the limit; nothing is measured here.
    appendUnsigned(out, length);
    append(out, FindingLongNameLimit);
    appendUnsigned(out, limit);
    append(out, FindingLongNameEnd);
    out += '\n';
}

void appendMalformedRuleFinding(std::string& out, std::size_t lineNumber, std::string_view line) {
    appendFindingStart(out, lineNumber);
    append(out, FindingMalformedRule);
    appendShown(out, line);
    append(out, FindingMalformedRuleEnd);
    out += '\n';
}

// Every test comes before the first append, so a false result leaves `out` untouched. The column
// is not checked: "PATH=/x" without indent would match too, so pass only lines already read as
// file entries.
bool appendLookAlikeFinding(std::string& out, std::size_t lineNumber, std::string_view line) {
    std::size_t start = line.find_first_not_of(" \t");
    // An empty or blank line stops here, which makes reading words[0] below valid.
    if (start == std::string_view::npos) return false;
    std::string_view words = line.substr(start);
    std::string_view end;
    if (words[0] == '#') {
        end = FindingHashNameEnd;
    } else {
        // Keeps the loop from reading past the end of a shorter line.
        if (words.size() < 4) return false;
        for (std::size_t i = 0; i < 4; ++i) {
            char c = words[i];
            // Folds ASCII letters only, independent of the locale, so "Path" and "path" both
            // match.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != "PATH"[i]) return false;
        }
        // For "PATH =/x" the search from 4 finds the '=' at 5. "PATHS.txt" stops at its 'S' and is
        // refused, and a bare "PATH" finds nothing.
        std::size_t mark = words.find_first_not_of(" \t", 4);
        if (mark == std::string_view::npos || (words[mark] != '=' && words[mark] != ':')) return false;
        end = FindingPathLikeEnd;
    }
    appendFindingStart(out, lineNumber);
    append(out, FindingLookAlike);
    // Shows the whole line, not `words`, so that the indent that made it a file entry stays
    // visible.
    appendShown(out, line);
    append(out, end);
    out += '\n';
    return true;
}

void appendVerdictLine(std::string& out, const LineCounts& counts, ExitCode code, std::string_view why) {
    // Each count with its word for one and for more; further counts take
    // their place in this table.
    struct Part {
        std::size_t count;
        std::string_view one;
        std::string_view more;
        bool always;  // or only where there are some
    };
    // Room for entries and not found, one part per rule, and the problems. The table of rules must
    // not hold more than RuleKeyCount rows, or the filling below runs past the end.
    Part parts[2 + RuleKeyCount + 1] = {
        {counts.entries, VerdictEntry, VerdictEntries, true},
        {counts.notFound, VerdictNotFound, VerdictNotFound, true},
    };
    std::size_t used = 2;
    // Each rule's count, only where some fired.
    for (const RuleRow& row : RuleRows) parts[used++] = {counts.firedBy(row.key), row.verdictWord, row.verdictWord, false};
    parts[used++] = {counts.listProblems, VerdictProblem, VerdictProblems, true};
    append(out, VerdictStart);
    bool first = true;
    for (const Part& part : parts) {
        // Entries, not found and problems appear even at zero; a rule that never fired is left
        // out.
        if (!part.always && part.count == 0) continue;
        // The comma goes before each printed part but the first, so a skipped part leaves no stray
        // comma.
        if (!first) out += ", ";
        first = false;
        appendUnsigned(out, part.count);
        append(out, part.count == 1 ? part.one : part.more);
    }
    append(out, VerdictRunNow);
    appendUnsigned(out, static_cast<unsigned>(code));
    out += " (";
    append(out, why);
    out += ").\n";
}

}  // namespace fenmar
