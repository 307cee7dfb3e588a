// What the lines of a run came to, counted for the dry run's verdict: the
// file entries, those not found, those stale or too small, and the
// problems that the dry run's commentary finds in the list.
//
// Counts are never shared between threads. Each chunk counts its own
// lines afresh whenever it runs, and the loop adds a chunk's counts to the
// run's when it copies the chunk out, on its own thread and in list order:
// every line counts once, whichever thread ran its chunk and however often
// (a chunk that a worker could not finish is run again by the loop).
#ifndef FENMAR_APP_LINE_COUNTS_H
#define FENMAR_APP_LINE_COUNTS_H

#include <cstddef>

namespace fenmar {

struct LineCounts {
    std::size_t entries = 0;       // file entries looked up
    std::size_t notFound = 0;      // of them, those not found
    std::size_t listProblems = 0;  // findings: lines of the list that will not do what they seem to say
    std::size_t stale = 0;         // found, but last changed longer ago than the age rule
    std::size_t tooSmall = 0;      // found, but under the size rule

    // A missing, stale or too small file: the run ends with exit code 1.
    bool someFileMissing() const { return notFound > 0 || stale > 0 || tooSmall > 0; }

    LineCounts& operator+=(const LineCounts& other) {
        entries += other.entries;
        notFound += other.notFound;
        stale += other.stale;
        tooSmall += other.tooSmall;
        listProblems += other.listProblems;
        return *this;
    }
};

}  // namespace fenmar

#endif
