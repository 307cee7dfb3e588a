// Whole runs on arbitrary watch-list bytes, in memory through the fake
// platform. Besides surviving every input under the sanitizers, each run
// must keep every line of the list in its place, and a second run at the
// same instant on the list the first one wrote must write that list again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "clock/run_stamp.h"
#include "text/json_text.h"
#include "tests/support/fake_platform.h"
#include "watchlist/base_directory.h"
#include "watchlist/entry_line.h"
#include "watchlist/stamp_line.h"

namespace {

using namespace fenmar;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "list fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// The scripted file search: a path is found when its hash is even; the
// size comes from the hash too (and is sometimes 4 GiB or more, now and
// then far more).
std::uint64_t hashOf(std::string_view text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

class ScriptedPlatform : public FakePlatform {
public:
    explicit ScriptedPlatform(char separator) : FakePlatform(separator) {}
    LookupResult find(std::string_view path, bool) override {
        log("find");
        std::uint64_t h = hashOf(path);
        LookupResult result;
        if ((h & 1) != 0) {
            result.why.failure = LookupFailure::NameMissing;
            return result;
        }
        std::uint32_t high = (h >> 8) % 7 != 0 ? 0u : (h >> 16) % 5 == 0 ? static_cast<std::uint32_t>(h >> 24) : 1u;
        result.found = true;
        result.size = FileSize{high, static_cast<std::uint32_t>(h >> 32)};
        return result;
    }
};

// The lines of a list as the text-file rules read them, up to a Ctrl-Z.
std::vector<std::string> splitLines(std::string_view bytes) {
    std::size_t stop = bytes.find('\x1a');
    if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        bytes.remove_prefix(lf + 1);
    }
    return lines;
}

struct RunResult {
    ExitCode code;
    std::string console;
    std::string newList;
    std::string report;
    std::string jsonReport;
};

RunResult runOnce(const std::string& list, char separator, Lookahead lookahead = DefaultLookahead) {
    ScriptedPlatform platform(separator);
    // A fixed instant some hours into a day, local time ahead of UTC.
    platform.setTime(2011, 3, 9, 17, 42, 5, 250, 90);
    platform.files[WatchListName] = list;
    const char* argv[] = {separator == '/' ? "/opt/fenmar/fenmar" : "d:\\tools\\fenmar.exe", nullptr};
    std::ostringstream console;
    RunResult result;
    result.code = runFenmar(1, argv, platform, console, lookahead);
    result.console = console.str();
    if (platform.files.count(NewListName) != 0 || platform.files.count(NewReportName) != 0 ||
        platform.files.count(NewJsonReportName) != 0)
        fail("a temporary file was left behind", list);
    result.newList = platform.files[WatchListName];
    result.report = platform.files[ReportName];
    result.jsonReport = platform.files[JsonReportName];
    return result;
}

// A dry run on the same list: the same exit code, no file touched, and the
// report that the run wrote, printed with LF line breaks after the console.
void checkDryRun(const std::string& list, char separator, const RunResult& run) {
    ScriptedPlatform platform(separator);
    platform.setTime(2011, 3, 9, 17, 42, 5, 250, 90);
    platform.files[WatchListName] = list;
    const char* argv[] = {separator == '/' ? "/opt/fenmar/fenmar" : "d:\\tools\\fenmar.exe", "--dry-run", nullptr};
    std::ostringstream console;
    ExitCode code = runFenmar(2, argv, platform, console);
    if (code != run.code) fail("the dry run ended differently from the run", list);
    if (platform.files.size() != 1 || platform.files[WatchListName] != list) fail("the dry run changed a file", list);
    for (const std::string& call : platform.calls) {
        if (call.rfind("open-write ", 0) == 0 || call.rfind("rename ", 0) == 0 || call.rfind("delete ", 0) == 0 ||
            call.rfind("lock", 0) == 0)
            fail("the dry run touched a file or took a lock", list + "\n--- call: " + call);
    }
    std::string report;
    std::size_t entries = 0;
    for (std::size_t at = 0; at < run.report.size(); ++at) {
        if (run.report.compare(at, 2, "\r\n") == 0) {
            ++entries;
            continue;
        }
        report += run.report[at];
    }
    // The report's header is two lines; every line after it is an entry.
    entries = entries >= 2 ? entries - 2 : 0;
    std::string output = console.str();
    std::size_t header = output.find("\nMRV Fenmar Report for ");
    if (header == std::string::npos || output.compare(header + 1, report.size(), report) != 0)
        fail("the dry run did not print the run's report", list);
    // Then its verdict: the entries of the report, and the run's exit code.
    std::string verdict = output.substr(header + 1 + report.size());
    std::string counted = "Dry run: " + std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ");
    std::string foreseen = "; a run now would end with exit code " + std::to_string(static_cast<int>(run.code)) + " (";
    if (verdict.rfind(counted, 0) != 0 || verdict.find(foreseen) == std::string::npos ||
        verdict.find('\n') != verdict.size() - 1)
        fail("the dry run's verdict is not the run's", list + "\n--- verdict: " + verdict);
}

// Plain decimal digits, no leading zero, of a value up to `largest`.
bool isUnsignedDecimal(std::string_view word, std::uint64_t largest) {
    if (word.empty() || word.size() > 20) return false;
    if (word.size() > 1 && word[0] == '0') return false;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (largest - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

bool isSignedDecimal(std::string_view word, std::int64_t* value) {
    bool negative = !word.empty() && word[0] == '-';
    if (negative) word.remove_prefix(1);
    if (!isUnsignedDecimal(word, 4294967295ULL)) return false;
    std::int64_t magnitude = std::stoll(std::string(word));
    if (negative && magnitude == 0) return false;  // "-0" is not the normal form
    *value = negative ? -magnitude : magnitude;
    return *value >= INT32_MIN && *value <= INT32_MAX;
}

// Checks that `out` is the normal form of the entry read from `in`.
void checkEntryLine(const std::string& in, const std::string& out, const std::string& list) {
    WatchEntry entry;
    EntryShape shape = parseEntryLine(in, entry);
    std::string_view rest(out);
    // A name that begins like a path-change line is written one blank in.
    if (startsWithPathKey(entry.name)) {
        if (rest.empty() || rest[0] != ' ') fail("a path-like entry was written as a path-change line", list);
        rest.remove_prefix(1);
    }
    if (rest.substr(0, entry.name.size()) != entry.name) fail("an entry lost its name", list);
    rest.remove_prefix(entry.name.size());
    if (rest.empty() || rest[0] != ' ') fail("an entry line is not in normal form", list);
    rest.remove_prefix(1);
    std::size_t blank = rest.find(' ');
    std::int64_t counter = 0;
    if (!isSignedDecimal(rest.substr(0, blank), &counter)) fail("an entry's counter is not in normal form", list);
    bool hasSize = blank != std::string_view::npos;
    if (hasSize && !isUnsignedDecimal(rest.substr(blank + 1), UINT64_MAX))
        fail("an entry's size is not in normal form", list);
    if (shape == EntryShape::FullEntry && !hasSize) fail("a full entry lost its size", list);
    if (counter == 0 && !hasSize) fail("a found entry has no size", list);
    if (shape == EntryShape::FullEntry && counter != 0 && rest.substr(blank + 1) != std::to_string(entry.size))
        fail("a missed full entry changed its recorded size", list);
}

// Walks the input lines and the new list side by side; every input line
// must have its counterpart, in order, and nothing else may be there.
void checkCounterparts(const std::string& list, const std::string& newList, const std::string& stampLine,
                       char separator) {
    // A byte order mark in front of the list stands in front of the new
    // list, once; the lines are those after it.
    std::string_view inBytes(list);
    std::string_view outBytes(newList);
    constexpr std::string_view Mark = "\xEF\xBB\xBF";
    if (inBytes.substr(0, Mark.size()) == Mark) {
        if (outBytes.substr(0, Mark.size()) != Mark) fail("the byte order mark was lost", list);
        inBytes.remove_prefix(Mark.size());
        outBytes.remove_prefix(Mark.size());
    }
    if (!outBytes.empty() && (outBytes.size() < 2 || outBytes.substr(outBytes.size() - 2) != "\r\n"))
        fail("the new list does not end in CR LF", list);
    std::vector<std::string> in = splitLines(inBytes);
    std::vector<std::string> out;
    {
        std::string_view bytes(outBytes);
        while (!bytes.empty()) {
            std::size_t end = bytes.find("\r\n");
            if (end == std::string_view::npos) fail("the new list has an unterminated line", list);
            out.emplace_back(bytes.substr(0, end));
            bytes.remove_prefix(end + 2);
        }
    }
    std::size_t j = 0;
    bool slotOpen = true;
    auto next = [&](const char* what) -> const std::string& {
        if (j >= out.size()) fail(what, list);
        return out[j++];
    };
    for (const std::string& line : in) {
        std::string path;
        WatchEntry entry;
        if (parsePathLine(line, separator, path) != PathLineResult::NotPathLine ||
            parseEntryLine(line, entry) == EntryShape::CommentOrBlank) {
            if (next("a path, comment or blank line was lost") != line) fail("a line was not copied as read", list);
            continue;
        }
        if (slotOpen) {
            slotOpen = false;
            if (readStoredStamp(line)) {
                if (next("the stamp line was lost") != stampLine) fail("the stamp line was not replaced", list);
                continue;
            }
            if (isStampLike(line)) {
                if (next("a damaged stamp line was lost") != ";" + line)
                    fail("a damaged stamp line was not commented out", list);
                if (next("no stamp after a damaged stamp") != stampLine) fail("no stamp after a damaged stamp", list);
                continue;
            }
            if (next("no stamp before the first entry") != stampLine) fail("no stamp before the first entry", list);
        }
        checkEntryLine(line, next("an entry line was lost"), list);
    }
    if (j != out.size()) fail("the new list holds lines that were not in the list", list);
}

// The JSON report: valid UTF-8, whatever bytes the names hold, one line
// per object, the run first and the summary last, and an entry for every
// line of the text report after its header.
void checkJsonReport(const std::string& list, const RunResult& run) {
    const std::string& json = run.jsonReport;
    if (!isValidUtf8(json)) fail("the JSON report is not UTF-8", list);
    if (json.empty() || json.back() != '\n') fail("the JSON report does not end its last line", list);
    if (json.find('\r') != std::string::npos) fail("the JSON report holds a CR", list);
    std::size_t entries = 0;
    std::size_t lines = 0;
    std::size_t at = 0;
    std::string last;
    while (at < json.size()) {
        std::size_t end = json.find('\n', at);
        std::string line = json.substr(at, end - at);
        if (lines == 0 && line.rfind("{\"type\":\"run\",", 0) != 0) fail("the JSON report does not begin with the run", list);
        if (line.rfind("{\"type\":\"entry\",", 0) == 0) ++entries;
        if (line.empty() || line.front() != '{' || line.back() != '}') fail("a JSON line is no object", list);
        last = line;
        ++lines;
        at = end + 1;
    }
    if (last.rfind("{\"type\":\"summary\"", 0) != 0) fail("the JSON report does not end with the summary", list);
    std::size_t reportLines = 0;
    for (std::size_t i = 0; i + 1 < run.report.size(); ++i) {
        if (run.report.compare(i, 2, "\r\n") == 0) ++reportLines;
    }
    if (entries + 2 != reportLines || lines != entries + 2) fail("the JSON report's entries are not the report's", list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string list(reinterpret_cast<const char*>(data), size);
    // Both directory rules: '/' for POSIX, '\\' for Windows.
    char separator = (hashOf(list) & 2) != 0 ? '\\' : '/';
    RunResult first = runOnce(list, separator);
    if (first.code != ExitCode::NoFilesMissing && first.code != ExitCode::FilesMissing) {
        fail("a sound run did not succeed", list);
    }

    std::string stampLine;
    FakePlatform clock;
    clock.setTime(2011, 3, 9, 17, 42, 5, 250, 90);
    appendStampText(stampLine, stampFromTicks(clock.ticks));
    checkCounterparts(list, first.newList, stampLine, separator);
    checkJsonReport(list, first);
    checkDryRun(list, separator, first);

    // Lookups made ahead on worker threads and one by one at each entry
    // give the same run, byte for byte.
    RunResult serial = runOnce(list, separator, Lookahead::Serial);
    RunResult ahead = runOnce(list, separator, Lookahead::Always);
    for (const RunResult* other : {&serial, &ahead}) {
        if (other->code != first.code || other->console != first.console || other->newList != first.newList ||
            other->report != first.report || other->jsonReport != first.jsonReport) {
            fail(other == &serial ? "a serial run differs" : "a run with lookups ahead differs", list);
        }
    }

    RunResult second = runOnce(first.newList, separator);
    if (second.code != ExitCode::NoFilesMissing && second.code != ExitCode::FilesMissing) {
        fail("the second run did not succeed", list);
    }
    if (second.code != first.code) fail("the second run ended differently", list);
    if (second.newList != first.newList)
        fail("the second run changed the new list", list + "\n--- first:\n" + first.newList + "\n--- second:\n" +
                                                        second.newList);
    return 0;
}
