// Wildcard matching for the POSIX file search: '*' matches any run of
// bytes (also none), '?' exactly one byte, every other byte only itself.
#ifndef FENMAR_PLATFORM_WILDCARD_H
#define FENMAR_PLATFORM_WILDCARD_H

#include <string_view>

namespace fenmar {

bool hasWildcard(std::string_view text);
bool matchWildcard(std::string_view pattern, std::string_view name);

}  // namespace fenmar

#endif
