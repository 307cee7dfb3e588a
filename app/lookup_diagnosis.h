// The lines only a dry run prints besides the usual console lines: why a
// lookup found nothing, whether a directory that names are looked up in
// exists and can be searched, the findings that name a line of the list
// that will not do what it seems to say, and the verdict that ends the dry
// run. Plain formatters; the texts are in app/console_text.h.
#ifndef FENMAR_APP_LOOKUP_DIAGNOSIS_H
#define FENMAR_APP_LOOKUP_DIAGNOSIS_H

#include <string>
#include <string_view>

#include "app/exit_code.h"
#include "app/line_counts.h"
#include "check/freshness.h"
#include "platform/platform.h"
#include "watchlist/base_directory.h"
#include "watchlist/entry_line.h"

namespace fenmar {

// The line after "NOT FOUND." for `fullPath`, whose last component starts
// at `nameStart`, given why it was not found:
// "    reason: /srv/feedz/ does not exist\n" and the like.
void appendReasonLine(std::string& out, std::string_view fullPath, std::size_t nameStart,
                      const LookupDiagnosis& diagnosis);

// The lines after "STALE." or "TOO SMALL.", stale first:
// "    reason: last changed 49 hours before this run; the rule is 26 hours\n"
// and "    reason: 512 bytes; the rule is at least 1024 bytes\n".
void appendRuleReasons(std::string& out, const Freshness& freshness);

// `label`, `directory` and its state:
// "    PATH= directory /srv/feeds/ exists and can be searched\n" and the like.
void appendDirectoryLine(std::string& out, std::string_view label, std::string_view directory,
                         const LookupDiagnosis& diagnosis);

// The findings, each "    line 12: ...\n" for line `lineNumber` of the
// list:
// - a file entry that loses words when it is written back;
void appendLostWordsFinding(std::string& out, std::size_t lineNumber, const EntryLoss& loss);
// - an accepted path-change line whose path ends in `trailing`, blanks
//   and tabs (a tab shown as \t);
void appendTrailingBlanksFinding(std::string& out, std::size_t lineNumber, std::string_view trailing);
// - a refused path-change line, `result` PathTooShort or PathTooLong;
void appendRefusedPathFinding(std::string& out, std::size_t lineNumber, PathLineResult result);
// - a name with a part of `length` characters, longer than the `limit`
//   the system takes for one name.
// "    line N: \"LINE\" is no rule, only a comment (...)\n", for a comment
// meant as a freshness or size rule; a tab of the line shown as \t.
void appendMalformedRuleFinding(std::string& out, std::size_t lineNumber, std::string_view line);
// - a file entry that looks meant as something else: a path-change line
//   (" PATH=/x" indented, "PATH:/x", "PATH =/x": "PATH" in any case, then
//   '=' or ':' after optional blanks), or a comment of other formats (its
//   name begins with '#', which here is today's date). Answers whether it
//   added a finding; the entry stays what it is.
bool appendLookAlikeFinding(std::string& out, std::size_t lineNumber, std::string_view line);
void appendLongNameFinding(std::string& out, std::size_t lineNumber, std::size_t length, std::size_t limit);

// The last line of a dry run: what its lines came to, and the exit code
// that a run now would end with, and why:
// "Dry run: 6 entries, 2 not found, 1 problem in the list; a run now
// would end with exit code 3 (cannot create files here).\n"
void appendVerdictLine(std::string& out, const LineCounts& counts, ExitCode code, std::string_view why);

}  // namespace fenmar

#endif
