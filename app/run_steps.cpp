/*
 * Puts out console texts in flushed pieces, so that a reader sees each line before the work after
 * it begins.
 */
#include "app/run_steps.h"

#include "app/console_text.h"

namespace fenmar {

void showMessage(std::ostream& console, std::string_view message) {
    console << message;
    console.flush();
}

void showConfigNotFound(std::ostream& console) {
    showMessage(console, ConfigNotFoundMessage);
    showMessage(console, ConfigNotFoundHint);
}

DateAndTime showDateAndTime(Platform& platform, std::ostream& console) {
    DateAndTime now = takeDateAndTime(platform);
    // Both lines come from the single reading `now`, so they cannot straddle midnight.
    console << ConsoleDatePrefix << now.date << '\n';
    console.flush();
    console << ConsoleTimePrefix << now.time << '\n';
    console.flush();
    return now;
}

}  // namespace fenmar
