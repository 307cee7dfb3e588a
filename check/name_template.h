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

}  // namespace fenmar

#endif
