// What only a dry run prints besides the usual console lines: why a lookup
// found nothing, and whether a directory that names are looked up in
// exists and can be searched. The texts are in app/console_text.h.
#ifndef FENMAR_APP_LOOKUP_DIAGNOSIS_H
#define FENMAR_APP_LOOKUP_DIAGNOSIS_H

#include <ostream>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace fenmar {

// The line after "NOT FOUND." for `fullPath`, from the platform's diagnosis:
// "    reason: /srv/feedz/ does not exist" and the like.
void explainNotFound(Platform& platform, std::ostream& console, const std::string& fullPath);

// `label`, `directory` and what the platform says of it:
// "    PATH= directory /srv/feeds/ exists and can be searched" and the like.
void describeDirectory(Platform& platform, std::ostream& console, std::string_view label,
                       const std::string& directory);

}  // namespace fenmar

#endif
