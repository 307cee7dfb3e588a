// Looking a file entry up: its name template expanded with the run's date,
// the full path under the directory prefix in force, and the platform's
// file search. A step of its own, apart from the decisions that follow.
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

// Whether the file was found, the size of the first match, and the search,
// open until the entry has been handled (it closes itself).
using LookupResult = FileSearch;

// Searches for `fullPath`; every failure of the search is "not found".
LookupResult lookUpFile(Platform& platform, const std::string& fullPath);

// One entry looked up. Kept from entry to entry, so that its strings'
// room is reused.
struct EntryLookup {
    std::string expanded;  // the name with the run's date
    std::string fullPath;  // the prefix and the expanded name
    LookupResult result;
};

// Expands `name` with `date`, builds the full path under `prefix` and
// searches for it.
void lookUpEntry(Platform& platform, std::string_view prefix, std::string_view name, std::string_view date,
                 EntryLookup& lookup);

}  // namespace fenmar

#endif
