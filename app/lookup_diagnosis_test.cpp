#include "app/lookup_diagnosis.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/console_text.h"

namespace fenmar {
namespace {

TEST(LookupDiagnosisTest, ReasonLineForEveryFailure) {
    struct Case {
        const char* path;
        LookupDiagnosis diagnosis;
        const char* line;
    };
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
        EXPECT_EQ(line, c.line) << c.path;
    }
}

// On Windows a '/' in a name separates directories as a '\' does.
TEST(LookupDiagnosisTest, WindowsReasonSplitsAtEitherSeparator) {
    const std::string missingDirectory = "D:\\feeds\\daily/report.pdf";
    const std::string missingName = "D:\\feeds\\daily\\x.pdf";
    std::string console;
    appendReasonLine(console, missingDirectory, lastComponentStart(missingDirectory, '\\'),
                     {LookupFailure::DirectoryMissing, 3});
    appendReasonLine(console, missingName, lastComponentStart(missingName, '\\'), {LookupFailure::NameMissing, 2});
    EXPECT_EQ(console,
              "    reason: D:\\feeds\\daily/ does not exist\n"
              "    reason: no file named x.pdf in D:\\feeds\\daily\\\n");
}

TEST(LookupDiagnosisTest, DirectoryLineForEveryState) {
    struct Case {
        LookupDiagnosis diagnosis;
        const char* state;
    };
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
        appendDirectoryLine(console, PathDirectoryLabel, "/srv/feeds/", c.diagnosis);
        appendDirectoryLine(console, BaseDirectoryLabel, "/srv/feeds/", c.diagnosis);
        EXPECT_EQ(console, std::string("    PATH= directory /srv/feeds/ ") + c.state + "\n" +
                               "    base directory /srv/feeds/ " + c.state + "\n");
    }
}

}  // namespace
}  // namespace fenmar
