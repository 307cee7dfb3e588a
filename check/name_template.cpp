#include "check/name_template.h"

namespace fenmar {

void expandNameTemplate(std::string_view name, std::string_view date, std::string& expanded) {
    std::size_t mark = name.find('#');
    if (mark == std::string_view::npos) {
        expanded.assign(name.data(), name.size());
        return;
    }
    expanded.assign(name.data(), mark);
    expanded.append(date.data(), date.size());
    expanded.append(name.data() + mark + 1, name.size() - mark - 1);
}

}  // namespace fenmar
