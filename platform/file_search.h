// The platform's file search: how the watched files are found.
//
// Contract: the core hands it full paths (a directory prefix and a name,
// with how each part's bytes are read) and it answers what the system
// finds there, found or not, sizes and times, and why not; it never
// changes a file. It may keep directories open and share scans between
// threads, as long as every answer is what a lookup of that path alone,
// made at or after the moment the caller allows, would give. Every method
// is safe to call from several threads at once, but closeKeptDirectories,
// which is called while no lookup runs.
#ifndef FENMAR_PLATFORM_FILE_SEARCH_H
#define FENMAR_PLATFORM_FILE_SEARCH_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/seam_types.h"

namespace fenmar {

class FileSearch {
public:
    virtual ~FileSearch() = default;

    // The directory separator: '\\' on Windows, '/' on POSIX.
    virtual char separator() const = 0;

    // The base directory used when the program's own path has no separator.
    virtual const char* fallbackBaseDirectory() const = 0;

    // Whether `path` names a directory that exists (a link to one counts).
    virtual bool isDirectory(const char* path, NameEncoding encoding = NameEncoding::CodePage) = 0;

    // A text of the list that is not valid UTF-8, as UTF-8, for the JSON
    // report: Windows reads it in the code page that its names are read
    // in; false elsewhere, where names are bytes. Safe from every thread.
    virtual bool codePageToUtf8(std::string_view, std::string&) const { return false; }

    // Looks up every path of `lookups`, each of them `prefix` followed by
    // a name (which may reach into subdirectories and hold '*' and '?' in
    // its last component), and fills in each result: exactly what a lookup
    // of that path alone gives, only perhaps cheaper. A platform may serve
    // them with fewer calls of the system: the prefix's directory opened
    // once for the names under it, one scan of a directory for all the
    // wildcard names in it, a scan shared with the lookups of other
    // threads, as long as it was made at or after `asked` (the caller's
    // promise that an answer of that moment is good). Safe to call from
    // several threads at once.
    virtual void lookUp(std::string_view prefix, Lookup* lookups, std::size_t count,
                        std::chrono::steady_clock::time_point asked) = 0;

    // Whether `prefix` names the directory `kept` (LookupResult's
    // keptDirectory), by a look at the prefix that began after `ended`, the
    // moment the answers to confirm had all been given, while that opening
    // of it lasted (so that no other directory can have taken its identity
    // meanwhile; an opening closed since is confirmed by the look made just
    // before closing it, once no lookup held it). A look serves every answer given before
    // it began, of any thread, so a few are made per prefix in a run. False
    // where the platform keeps no directory open.
    virtual bool confirmKept(std::string_view prefix, const KeptDirectory& kept,
                             std::chrono::steady_clock::time_point ended) {
        static_cast<void>(prefix);
        static_cast<void>(kept);
        static_cast<void>(ended);
        return false;
    }

    // Closes every directory kept open for lookups, of every thread, so that
    // the lookups after it need no more descriptors than a serial run's.
    // Called while no lookup runs.
    virtual void closeKeptDirectories() {}

    // What the calling thread has used so far (ThreadUsage): read around
    // lookups, it tells a lookup that waited for storage (the thread gave
    // its processor up while the time passed) from one whose thread merely
    // lost its processor to others. Unknown by default. Safe from every
    // thread; it costs a call of the system, so it is read around a
    // batch of lookups, not around each.
    virtual ThreadUsage threadUsage() { return {}; }

    // How many processors this process may use (its affinity and, where
    // the system has them, its CPU quota), at least 1.
    virtual unsigned usableProcessors() = 0;

    // How many threads may look up at once without using up the
    // descriptors the process has left: while it looks up, a thread holds
    // a directory kept open for its prefix and one that it lists, and no
    // more directories are kept than threads look up, so each takes two;
    // a few stay free for the rest of the process (a scratch file, a
    // runtime's own). 0 when not even one may; UnboundedLookups where the
    // system does not bound them so tightly.
    static constexpr unsigned UnboundedLookups = 1u << 16;
    virtual unsigned concurrentLookups() { return UnboundedLookups; }
};

}  // namespace fenmar

#endif
