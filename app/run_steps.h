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

// The list as it was opened, to tell once it is read whether it was
// written to meanwhile: its size or last-write time tells.
class OpenedList {
public:
    // `list` may be null: a list that could not be opened.
    explicit OpenedList(InputFile* list) : known_(list && list->state(opened_)) {}

    // Whether `list` is still as it was opened; false when either state
    // could not be had.
    bool unchanged(InputFile& list) const {
        FileState now;
        return known_ && list.state(now) && now == opened_;
    }

    // The file the list was when opened.
    const FileIdentity& identity() const { return opened_.identity; }

private:
    FileState opened_;
    bool known_;
};

}  // namespace fenmar

#endif
