// Micro-benchmarks of the work Fenmar does for every line of the watch
// list, each on buffers reused from call to call as the line loop does.
#include <benchmark/benchmark.h>

#include <string>

#include "check/missing_count.h"
#include "check/name_template.h"
#include "check/report_line.h"
#include "watchlist/entry_line.h"

namespace {

using namespace fenmar;

// The entry is built once outside the timed loop, so any storage it gains on the first pass is
// there for the later ones.
void parseFullEntry(benchmark::State& state) {
    WatchEntry entry;
    // Mixes a tab, a run of spaces, a '#' name, two numbers and trailing text in one line.
    std::string_view line = "backup_#.zip\t2   1048576 trailing words";
    for (auto _ : state) {
        EntryShape shape = parseEntryLine(line, entry);
        benchmark::DoNotOptimize(shape);
        benchmark::DoNotOptimize(entry.name.data());
    }
}
BENCHMARK(parseFullEntry);

// The short counterpart of parseFullEntry: a bare name with no separator or number after it.
void parseNameOnly(benchmark::State& state) {
    WatchEntry entry;
    std::string_view line = "orders.csv";
    for (auto _ : state) {
        EntryShape shape = parseEntryLine(line, entry);
        benchmark::DoNotOptimize(shape);
    }
}
BENCHMARK(parseNameOnly);

void expandTemplate(benchmark::State& state) {
    std::string expanded;
    for (auto _ : state) {
        expandNameTemplate("backup_#.zip", "06-15-2008", expanded);
        // Handing over the pointer lets the buffer escape, so the compiler cannot drop the writes
        // into it as unused.
        benchmark::DoNotOptimize(expanded.data());
    }
}
BENCHMARK(expandTemplate);

void expandAndBuildPath(benchmark::State& state) {
    std::string expanded;
    std::string fullPath;
    for (auto _ : state) {
        expandNameTemplate("t0000123_#.log", "06-15-2008", expanded);
        // Assigning, not appending, starts each pass from the bare folder; otherwise the path
        // would grow with every iteration.
        fullPath.assign("/srv/feeds/incoming/d3/");
        fullPath += expanded;
        benchmark::DoNotOptimize(fullPath.data());
    }
}
BENCHMARK(expandAndBuildPath);

void formatFoundReportLine(benchmark::State& state) {
    std::string text;
    for (auto _ : state) {
        // The append functions add to what is there, so without this the text would grow for the
        // whole run.
        text.clear();
        appendFoundLine(text, "orders.csv", 20992, SizeChange{true, 512});
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(formatFoundReportLine);

void formatMissingReportLine(benchmark::State& state) {
    std::string text;
    for (auto _ : state) {
        text.clear();
        appendMissingLine(text, "backup_06-15-2008.zip", -30);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(formatMissingReportLine);

void formatEntryLine(benchmark::State& state) {
    std::string text;
    for (auto _ : state) {
        text.clear();
        // The name keeps its '#' here, while formatMissingReportLine passes one with the date
        // filled in.
        appendEntryLine(text, "backup_#.zip", 3, true, 1048576);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(formatEntryLine);

}  // namespace

// Defines main at global scope, which runs what the BENCHMARK lines registered.
BENCHMARK_MAIN();
