// Lookups one path at a time, for tests: the run itself looks the entries
// of a chunk up together (Platform::lookUp).
#ifndef FENMAR_TESTS_SUPPORT_LOOKUP_SUPPORT_H
#define FENMAR_TESTS_SUPPORT_LOOKUP_SUPPORT_H

#include <chrono>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace fenmar::testing {

// The directory prefix immediately followed by the expanded name.
inline void buildFullPath(std::string_view prefix, std::string_view expanded, std::string& fullPath) {
    fullPath.assign(prefix.data(), prefix.size());
    fullPath.append(expanded.data(), expanded.size());
}

// One path alone, by itself; every failure of the search is "not found".
inline LookupResult lookUpOne(Platform& platform, std::string_view path, bool newest = false) {
    Lookup one{path, newest};
    platform.lookUp(std::string_view(), &one, 1, std::chrono::steady_clock::now());
    return one.result;
}

inline LookupResult lookUpFile(Platform& platform, const std::string& fullPath) {
    return lookUpOne(platform, fullPath);
}

}  // namespace fenmar::testing

#endif
