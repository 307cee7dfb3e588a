// The lines only a dry run prints besides the usual console lines: why a
// lookup found nothing, and whether a directory that names are looked up
// in exists and can be searched. The texts are in app/console_text.h.
#ifndef FENMAR_APP_LOOKUP_DIAGNOSIS_H
#define FENMAR_APP_LOOKUP_DIAGNOSIS_H

#include <string>
#include <string_view>

#include "check/freshness.h"
#include "platform/platform.h"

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

}  // namespace fenmar

#endif
