/*
 * Checks the formatters by calling them with hand-built diagnoses, counts and lines, without
 * looking anything up on disk. Most tests walk a table of cases, start each with an empty string
 * and compare the complete output, line break included. The expected sentences are spelled out
 * here, so a change to the wording in the console texts has to be made in these tables as well.
 */
#include "app/lookup_diagnosis.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/console_text.h"

namespace fenmar {
namespace {

// The split between directory and name comes from lastComponentStart, so each row also depends on
// where that function cuts the path.
TEST(LookupDiagnosisTest, ReasonLineForEveryFailure) {
    struct Case {
        const char* path;
        LookupDiagnosis diagnosis;
        const char* line;
    };
    // The system error is set in most rows but printed only for OtherError, where 5 ends the line.
    // The rows with '*' and '?' take the wording for patterns, with the directory named first. For
    // "/srv/feeds/a.txt/b.txt" the blamed directory is "/srv/feeds/a.txt/", the whole part before
    // the last name.
    const Case cases[] = {
        {"/srv/feeds/orders.csv", {LookupFailure::NameMissing, 2},
         "    reason: no file named orders.csv in /srv/feeds/\n"},
        {"/srv/feeds/export_*.txt", {LookupFailure::NameMissing, 0},
         "    reason: no file in /srv/feeds/ matches export_*.txt\n"},
        {"/srv/feeds/day?.log", {LookupFailure::NameMissing, 0},
         "    reason: no file in /srv/feeds/ matches day?.log\n"},
        {"/srv/feedz/orders.csv", {LookupFailure::DirectoryMissing, 2}, "    reason: /srv/feedz/ does not exist\n"},
        {"/srv/feeds/a.txt/b.txt", {LookupFailure::NotADirectory, 20},
         "    reason: /srv/feeds/a.txt/ is not a directory\n"},
        {"/srv/secret/orders.csv", {LookupFailure::AccessDenied, 13},
         "    reason: /srv/secret/ may not be searched (access denied)\n"},
        {"/srv/feeds/long", {LookupFailure::BadName, 36},
         "    reason: the system does not take this name (too long, or a byte it refuses)\n"},
        {"/srv/feeds/odd", {LookupFailure::OtherError, 5}, "    reason: the lookup failed with system error 5\n"},
        {"/srv/feeds/late.csv", {LookupFailure::None, 0}, "    reason: none, it is there now\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        std::string path = c.path;
        appendReasonLine(line, path, lastComponentStart(path, '/'), c.diagnosis);
        // The path is added to the message so that a failure tells which row it came from.
        EXPECT_EQ(line, c.line) << c.path;
    }
}

// On Windows a '/' in a name separates directories as a '\' does.
TEST(LookupDiagnosisTest, WindowsReasonSplitsAtEitherSeparator) {
    // The last separator here is '/', although '\\' is the one passed to the split. The directory
    // must end at "daily/" and keep that character.
    const std::string missingDirectory = "D:\\feeds\\daily/report.pdf";
    const std::string missingName = "D:\\feeds\\daily\\x.pdf";
    std::string console;
    appendReasonLine(console, missingDirectory, lastComponentStart(missingDirectory, '\\'),
                     {LookupFailure::DirectoryMissing, 3});
    // Appends to the same string as the call before, so the comparison also shows that earlier
    // text is kept.
    appendReasonLine(console, missingName, lastComponentStart(missingName, '\\'), {LookupFailure::NameMissing, 2});
    EXPECT_EQ(console,
              "    reason: D:\\feeds\\daily/ does not exist\n"
              "    reason: no file named x.pdf in D:\\feeds\\daily\\\n");
}

// Each state is printed behind both labels, which must not change its wording.
TEST(LookupDiagnosisTest, DirectoryLineForEveryState) {
    struct Case {
        LookupDiagnosis diagnosis;
        const char* state;
    };
    // Only the OtherError row shows its number; the 2, 20 and 13 of the other rows must not appear
    // in the line.
    const Case cases[] = {
        {{LookupFailure::None, 0}, "exists and can be searched"},
        {{LookupFailure::DirectoryMissing, 2}, "does not exist"},
        {{LookupFailure::NotADirectory, 20}, "is not a directory"},
        {{LookupFailure::AccessDenied, 13}, "may not be searched (access denied)"},
        {{LookupFailure::BadName, 0}, "is a name the system does not take (too long, or a byte it refuses)"},
        {{LookupFailure::OtherError, 1117}, "cannot be checked (system error 1117)"},
    };
    for (const Case& c : cases) {
        std::string console;
        // The labels come from the console texts, while the expected lines spell them out, so this
        // pins their indent and wording too.
        appendDirectoryLine(console, PathDirectoryLabel, "/srv/feeds/", c.diagnosis);
        appendDirectoryLine(console, BaseDirectoryLabel, "/srv/feeds/", c.diagnosis);
        EXPECT_EQ(console, std::string("    PATH= directory /srv/feeds/ ") + c.state + "\n" +
                               "    base directory /srv/feeds/ " + c.state + "\n");
    }
}

// The verdict: one and more of each count, and the exit code with its
// reason.
TEST(LookupDiagnosisTest, VerdictCountsInTheirNumber) {
    struct Case {
        LineCounts counts;
        ExitCode code;
        const char* why;
        const char* line;
    };
    // The third count is the problems in the list, though it is printed last; the stale and too
    // small counts follow it here. So {5, 0, 1, 2, 1} reads 5 entries, 0 not found, 2 stale, 1 too
    // small, 1 problem. The rows with three counts leave the rule counts at zero, and no word of
    // them may appear.
    const Case cases[] = {
        {{6, 2, 1}, ExitCode::TempFilesNotCreated, "cannot create files here",
         "Dry run: 6 entries, 2 not found, 1 problem in the list; a run now would end with exit code 3 (cannot "
         "create files here).\n"},
        {{1, 1, 2}, ExitCode::FilesMissing, "some file missing",
         "Dry run: 1 entry, 1 not found, 2 problems in the list; a run now would end with exit code 1 (some file "
         "missing).\n"},
        // Stale and too small entries are counted only where there are some.
        {{5, 0, 1, 2, 1}, ExitCode::FilesMissing, "some file stale or too small",
         "Dry run: 5 entries, 0 not found, 2 stale, 1 too small, 1 problem in the list; a run now would end with "
         "exit code 1 (some file stale or too small).\n"},
        {{0, 0, 0}, ExitCode::ConfigNotFound, "fenmar.cfg cannot be opened",
         "Dry run: 0 entries, 0 not found, 0 problems in the list; a run now would end with exit code 4 (fenmar.cfg "
         "cannot be opened).\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        appendVerdictLine(line, c.counts, c.code, c.why);
        EXPECT_EQ(line, c.line);
    }
}

// A tab at the end of a path is shown as \t, a blank as it is.
TEST(LookupDiagnosisTest, TrailingTabsAreShown) {
    // The four characters blank, tab, tab, blank come out as six, because each tab becomes a
    // backslash and a 't'.
    std::string line;
    appendTrailingBlanksFinding(line, 12, " \t\t ");
    EXPECT_EQ(line, "    line 12: the path ends in blanks or tabs (\" \\t\\t \"), which are part of the directory\n");
}

}  // namespace
// The reasons after STALE and TOO SMALL: each number with its unit, the
// singular for 1.
TEST(LookupDiagnosisTest, RuleReasonsCountInSingularAndPlural) {
    struct Case {
        Freshness freshness;
        const char* lines;
    };
    // Each row gives fired, measured and limit for age, then the same three for size. The 1 and 1
    // row needs the singular twice, and 0 bytes needs the plural. The last row fires both rules
    // and mixes 2 with 1 and 1 with 2, which fails if one unit were chosen for both numbers.
    const Case cases[] = {
        {{true, 49, 26, false, 0, 0}, "    reason: last changed 49 hours before this run; the rule is 26 hours\n"},
        {{true, 1, 1, false, 0, 0}, "    reason: last changed 1 hour before this run; the rule is 1 hour\n"},
        {{false, 0, 0, true, 512, 1024}, "    reason: 512 bytes; the rule is at least 1024 bytes\n"},
        {{false, 0, 0, true, 0, 1}, "    reason: 0 bytes; the rule is at least 1 byte\n"},
        {{true, 2, 1, true, 1, 2},
         "    reason: last changed 2 hours before this run; the rule is 1 hour\n"
         "    reason: 1 byte; the rule is at least 2 bytes\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendRuleReasons(out, c.freshness);
        EXPECT_EQ(out, c.lines);
    }
}

// Entries that look meant as a path-change line or as a comment are
// named; everything else is an ordinary entry.
TEST(LookupDiagnosisTest, LookAlikeEntriesAreNamed) {
    // What follows the quoted line in a finding; it begins with the blank after the closing quote.
    const std::string pathLike =
        " is looked up as a file name, no path-change line (that is PATH= in the first column)\n";
    const std::string hashName =
        " is looked up as a file name that begins with today's date, no comment (a comment starts with ;)\n";
    struct Case {
        const char* line;
        std::string finding;  // empty: none
    };
    // The rows without a finding each fail at a different step. "PATHS.txt" has an 'S' where the
    // mark should be, "PATH" has nothing after the word, "PAT=x" differs at its fourth character,
    // and "backup_#.zip" has its '#' inside the name. "Path\t:x 2" passes with mixed case and a
    // tab before the colon.
    const Case cases[] = {
        {" PATH=/x", "    line 7: \" PATH=/x\"" + pathLike},
        {"\tpath=/x", "    line 7: \"\\tpath=/x\"" + pathLike},
        {"PATH:/x", "    line 7: \"PATH:/x\"" + pathLike},
        {"PATH =/x", "    line 7: \"PATH =/x\"" + pathLike},
        {"Path\t:x 2", "    line 7: \"Path\\t:x 2\"" + pathLike},
        {"# nightly jobs", "    line 7: \"# nightly jobs\"" + hashName},
        {"  #_backup.zip 0 5", "    line 7: \"  #_backup.zip 0 5\"" + hashName},
        {"PATHS.txt", ""},
        {"PATH", ""},
        {"PAT=x", ""},
        {"backup_#.zip", ""},
        {"orders.csv 0 5", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        bool added = appendLookAlikeFinding(out, 7, c.line);
        EXPECT_EQ(out, c.finding) << c.line;
        // The result must agree with the text: true exactly when a finding was appended.
        EXPECT_EQ(added, !c.finding.empty()) << c.line;
    }
}

}  // namespace fenmar
