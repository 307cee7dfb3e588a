// Name templates and the file lookup of one entry.
#ifndef FENMAR_CHECK_NAME_TEMPLATE_H
#define FENMAR_CHECK_NAME_TEMPLATE_H

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace fenmar {

// The entry name with its first '#' replaced by `date`; a name without '#'
// stays as it is. Later '#' are ordinary characters.
void expandNameTemplate(std::string_view name, std::string_view date, std::string& expanded);

// The directory prefix immediately followed by the expanded name.
void buildFullPath(std::string_view prefix, std::string_view expanded, std::string& fullPath);

struct LookupResult {
    bool found = false;
    FileSize size;                   // of the first match, when found
    SearchHandle search = NoSearch;  // open while the entry is handled
};

// Searches for `fullPath`; every failure of the search is "not found".
LookupResult lookUpFile(Platform& platform, const std::string& fullPath);

// Closes the search of a lookup, when it opened.
void closeLookup(Platform& platform, LookupResult& lookup);

}  // namespace fenmar

#endif
