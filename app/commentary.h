// What a dry run says besides the console lines of a run.
//
// The engine writes exactly a run's console lines. Where a dry run has
// more to say, the engine asks its commentary, when it has one, to add
// lines of its own to the console text in their place. A run has none;
// the dry run's (app/dry_run.cpp) says whether each directory can be
// searched and why a name was not found. The engine calls it from several
// threads at once, so an implementation guards what it shares.
#ifndef FENMAR_APP_COMMENTARY_H
#define FENMAR_APP_COMMENTARY_H

#include <string>
#include <string_view>

#include "check/freshness.h"
#include "platform/platform.h"

namespace fenmar {

class Commentary {
public:
    virtual ~Commentary() = default;
    // After a path-change line: the directory prefix now in force, the
    // line's own path (`accepted`) or the base directory again.
    virtual void directoryChanged(const std::string& prefix, bool accepted, std::string& console) = 0;
    // After "NOT FOUND." for `fullPath`, with what its lookup found out.
    virtual void notFound(std::string_view fullPath, const LookupResult& result, std::string& console) = 0;
    // After "STALE." or "TOO SMALL.": what the rules found.
    virtual void ruleFired(const Freshness& freshness, std::string& console) = 0;
};

}  // namespace fenmar

#endif
