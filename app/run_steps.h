// Steps that a run and a dry run share.
#ifndef FENMAR_APP_RUN_STEPS_H
#define FENMAR_APP_RUN_STEPS_H

#include <ostream>
#include <string_view>

#include "clock/date_time.h"
#include "platform/platform.h"

namespace fenmar {

// Writes `message` and shows it at once.
void showMessage(std::ostream& console, std::string_view message);

// The two lines of a list that cannot be opened, each shown at once.
void showConfigNotFound(std::ostream& console);

// Reads the calendar once and shows the date line and the time line, each
// at once; answers both strings.
DateAndTime showDateAndTime(Platform& platform, std::ostream& console);

}  // namespace fenmar

#endif
