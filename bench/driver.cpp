// Runs build/fenmar against the lookup floor, the I/O floor, the
// parallel lookup floor and the output floor on generated watch lists and
// prints median wall-time ratios and peak RSS, with fenmar's dry run beside
// its run, and fenmar against the local bound (the larger of the parallel
// floor and the output floor, within each round); then the wildcard case
// and the long dry run.
//
//   fenmar_bench --fenmar P --lookup P --io P --par P --out P --generate P --spawn P
//                [--sizes 10,10000,100000,1000000] [--rounds R] [--scratch DIR]
//                [--wildcard-files 200000] [--wildcard-rounds 3]
//                [--dry-run-entries 10000000] [--rules-entries 1000000] [--rules-rounds 7]
//                [--baseline P] [--baseline-rounds 7] [--verbose 1]
//
// For each size a fresh tree is generated and fenmar run once on it, its
// console, new list and reports kept as the output floor's bytes; one
// warm-up round is run and dropped, then each round runs the six programs
// (fenmar, the four floors, fenmar --dry-run) once, in an order that rotates from round to
// round, each on a fresh copy of the same list. Ratios are taken within a
// round and the median over the rounds is shown: the machine is shared,
// so only ratios measured side by side mean anything. The dry run must
// leave the working directory as it found it.
//
// The wildcard case runs fenmar alone on two lists against one directory
// of --wildcard-files files (0 leaves it out): 100 wildcard entries, and
// one of them. It is slow while every wildcard entry reads the whole
// directory, so it has few rounds of its own.
//
// The rules case (--rules-entries, 0 leaves it out) runs fenmar alone,
// round after round, on the generated list with and without freshness and
// size rules over every entry (rules that look at every found file and
// never fire), for what the rules cost.
//
// The baseline case (--baseline, another build of fenmar: the one before a
// change) runs fenmar and the baseline side by side, round after round, on
// the list of the largest size, for what the change costs.
//
// The long dry run (--dry-run-entries, 0 leaves it out) is one dry run of
// a list that names a few files over and over, for its peak RSS: its
// console goes through a FIFO to this program, which counts the lines, so
// that no gigabyte of console lands on the disk. A run of the same list
// follows, its console thrown away, for the run's own peak RSS with every
// output it writes (the reports of ten million entries: about 2 GB).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string fenmar, lookup, io, par, out, generate, spawn, scratch;
    std::vector<unsigned long> sizes{10, 10000, 100000, 1000000};
    int rounds = 0;  // 0: chosen per size
    unsigned long wildcardFiles = 200000;  // 0: no wildcard case
    int wildcardRounds = 3;
    unsigned long dryRunEntries = 10000000;  // 0: no long dry run
    unsigned long rulesEntries = 1000000;    // 0: no case with rules
    int rulesRounds = 7;
    std::string baseline;  // another build, measured beside fenmar at the largest size
    int baselineRounds = 7;
    bool verbose = false;  // print every round's times
};

struct Sample {
    double seconds = 0;
    long rssKiB = 0;
    int code = 0;
};

// The six programs of a round, as indexes into its arrays.
constexpr int Fenmar = 0;
constexpr int Lookup = 1;
constexpr int Io = 2;
constexpr int Par = 3;
constexpr int Dry = 4;  // fenmar --dry-run
constexpr int Out = 5;  // the output floor
constexpr int Programs = 6;
const char* const ProgramNames[] = {"fenmar", "lookup floor", "I/O floor", "parallel floor", "dry run", "output floor"};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

fs::path scratchRoot;  // removed on every way out

[[noreturn]] void die(const std::string& message) {
    std::cerr << "fenmar_bench: " << message << '\n';
    if (!scratchRoot.empty()) {
        std::error_code ignored;
        fs::remove_all(scratchRoot, ignored);
    }
    std::exit(2);
}

void runOrDie(const std::string& command) {
    if (std::system(command.c_str()) != 0) die("failed: " + command);
}

std::string spawnCommand(const Options& options, const fs::path& work, const std::string& console,
                         const std::string& program, const std::vector<std::string>& arguments) {
    std::string command =
        quoted(options.spawn) + " " + quoted(work.string()) + " " + quoted(console) + " " + quoted(program);
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    return command;
}

// The result line of fenmar_bench_spawn, from the pipe of `command`.
Sample readSample(FILE* pipe, const std::string& command) {
    long long nanoseconds = 0;
    Sample sample;
    int fields = std::fscanf(pipe, "%lld %ld %d", &nanoseconds, &sample.rssKiB, &sample.code);
    if (::pclose(pipe) != 0 || fields != 3) die("failed: " + command);
    sample.seconds = static_cast<double>(nanoseconds) / 1e9;
    return sample;
}

Sample spawn(const Options& options, const fs::path& work, const std::string& console, const std::string& program,
             const std::vector<std::string>& arguments) {
    std::string command = spawnCommand(options, work, console, program, arguments);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) die("cannot start " + command);
    return readSample(pipe, command);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long countLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    long lines = 0;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        lines += std::count(buffer, buffer + in.gcount(), '\n');
    }
    return lines;
}

// The lines of a console, with those that the dry run adds (indented by
// four blanks) and those that announce a lookup counted apart.
struct ConsoleLines {
    long lines = 0;
    long indented = 0;
    long lookups = 0;
};

class ConsoleCounter {
public:
    void feed(const char* at, std::size_t size) {
        const char* end = at + size;
        while (at < end) {
            const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            const char* stop = newline != nullptr ? newline : end;
            std::size_t take = std::min(static_cast<std::size_t>(stop - at), sizeof head_ - headLength_);
            std::memcpy(head_ + headLength_, at, take);
            headLength_ += take;
            if (newline == nullptr) break;
            endLine();
            at = newline + 1;
        }
    }
    ConsoleLines finish() {
        if (headLength_ > 0) endLine();
        return counts_;
    }

private:
    void endLine() {
        ++counts_.lines;
        if (headLength_ >= 4 && std::memcmp(head_, "    ", 4) == 0) ++counts_.indented;
        if (headLength_ >= 12 && std::memcmp(head_, "Looking for ", 12) == 0) ++counts_.lookups;
        headLength_ = 0;
    }
    char head_[12] = {};
    std::size_t headLength_ = 0;
    ConsoleLines counts_;
};

ConsoleLines countConsole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    ConsoleCounter counter;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        counter.feed(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return counter.finish();
}

// The dry run writes no file: the working directory holds the list as it
// was and the consoles of this round, nothing else. `listSize` and
// `listTime` are the list's before the run; with `pristine` its bytes are
// compared too.
void checkLeftAlone(const fs::path& work, std::uintmax_t listSize, fs::file_time_type listTime,
                    const fs::path& pristine) {
    for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
        std::string name = entry.path().filename().string();
        bool console = name.rfind("console", 0) == 0;
        if (name != "fenmar.cfg" && !console) die("the dry run left " + name + " in the working directory");
    }
    fs::path list = work / "fenmar.cfg";
    if (fs::file_size(list) != listSize || fs::last_write_time(list) != listTime) {
        die("the dry run changed fenmar.cfg");
    }
    if (!pristine.empty()) {
        std::ifstream a(list, std::ios::binary), b(pristine, std::ios::binary);
        if (!std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                        std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>())) {
            die("the dry run changed fenmar.cfg");
        }
    }
}

// Makes `root` and a data set in it (`mode`, if any, is the generator's
// first argument, `count` its last) and answers the working directory,
// root/work, made empty.
fs::path generate(const Options& options, const std::string& mode, const fs::path& root, unsigned long count) {
    fs::create_directories(root);
    runOrDie(quoted(options.generate) + (mode.empty() ? "" : " " + mode) + " " + quoted(root.string()) + " " +
             std::to_string(count));
    fs::path work = root / "work";
    fs::create_directories(work);
    return work;
}

struct Row {
    unsigned long size = 0;
    int rounds = 0;
    double fenmarToLookup = 0, fenmarToIo = 0, ioToLookup = 0, fenmarToPar = 0, parToLookup = 0;
    double dryToFenmar = 0;
    // The local bound: the larger of the parallel floor and the output
    // floor, within each round.
    double outToLookup = 0, outToPar = 0, fenmarToBound = 0;
    int outBounds = 0;  // rounds in which the output floor was the larger
    bool jsonReport = false;  // the run wrote fmreport.jsonl, so the output floor did too
    double fenmarSeconds = 0;
    long rss[Programs] = {};
};

Row measure(const Options& options, unsigned long size, const fs::path& root) {
    fs::path work = generate(options, "", root, size);
    std::string base = (root / "watched" / "d0").string();
    const std::string programs[Programs] = {options.fenmar, options.lookup, options.io,
                                            options.par,    options.fenmar, options.out};
    fs::path report = work / "fmreport.txt";
    fs::path aside = root / "fmreport.aside";
    fs::path jsonReport = work / "fmreport.jsonl";
    fs::path jsonAside = root / "fmreport.jsonl.aside";

    // What a run writes, for the output floor to write again: its
    // console, its new list and its reports (the machine-readable one
    // only where the run writes one).
    Row row;
    fs::path outSource = root / "out-source";
    fs::create_directories(outSource);
    fs::copy_file(root / "pristine.cfg", work / "fenmar.cfg", fs::copy_options::overwrite_existing);
    Sample first = spawn(options, work, "console-out-source.out", options.fenmar, {base});
    if (first.code != 1) die("fenmar ended with " + std::to_string(first.code) + " (1 expected: the list has missing files)");
    fs::rename(work / "console-out-source.out", outSource / "console.out");
    fs::copy_file(work / "fenmar.cfg", outSource / "fenmar.cfg");
    fs::copy_file(report, outSource / "fmreport.txt");
    row.jsonReport = fs::exists(jsonReport);
    if (row.jsonReport) fs::copy_file(jsonReport, outSource / "fmreport.jsonl");

    row.size = size;
    row.rounds = options.rounds > 0 ? options.rounds : size <= 10 ? 41 : size <= 10000 ? 15 : size <= 100000 ? 9 : 7;
    std::vector<double> toLookup, toIo, ioLookup, toPar, parLookup, dryFenmar, fenmarTimes, outLookup, outPar, toBound;
    long lines[Programs][3] = {};  // console, new list, report, for the first measured round
    ConsoleLines dryConsole;
    for (int round = -1; round < row.rounds; ++round) {
        Sample samples[Programs];
        for (int k = 0; k < Programs; ++k) {
            int p = (k + round + Programs) % Programs;
            fs::copy_file(root / "pristine.cfg", work / "fenmar.cfg", fs::copy_options::overwrite_existing);
            std::string console = "console-" + std::to_string(p) + ".out";
            if (p == Dry) {
                // The report of an earlier run waits outside, so that the
                // runs always replace one and the dry run must make none.
                bool reported = fs::exists(report);
                if (reported) fs::rename(report, aside);
                bool jsonReported = fs::exists(jsonReport);
                if (jsonReported) fs::rename(jsonReport, jsonAside);
                fs::path list = work / "fenmar.cfg";
                std::uintmax_t listSize = fs::file_size(list);
                fs::file_time_type listTime = fs::last_write_time(list);
                samples[p] = spawn(options, work, console, programs[p], {"--dry-run", base});
                checkLeftAlone(work, listSize, listTime, round == 0 ? root / "pristine.cfg" : fs::path());
                if (round == 0) dryConsole = countConsole(work / console);
                if (reported) fs::rename(aside, report);
                if (jsonReported) fs::rename(jsonAside, jsonReport);
            } else if (p == Out) {
                samples[p] = spawn(options, work, console, programs[p], {outSource.string()});
            } else {
                samples[p] = spawn(options, work, console, programs[p], {base});
            }
            if (samples[p].code != 1) {
                die(std::string(ProgramNames[p]) + " ended with " + std::to_string(samples[p].code) +
                    " (1 expected: the list has missing files)");
            }
            if (round == 0 && p != Dry && p != Out) {
                lines[p][0] = countLines(work / console);
                lines[p][1] = countLines(work / "fenmar.cfg");
                lines[p][2] = countLines(work / "fmreport.txt");
            }
        }
        if (options.verbose) {
            std::printf("  N=%lu round %d: fenmar %.3fs  lookup %.3fs  io %.3fs  par %.3fs  dry %.3fs  out %.3fs\n", size,
                        round, samples[Fenmar].seconds, samples[Lookup].seconds, samples[Io].seconds,
                        samples[Par].seconds, samples[Dry].seconds, samples[Out].seconds);
        }
        std::fflush(stdout);
        if (round < 0) continue;
        toLookup.push_back(samples[Fenmar].seconds / samples[Lookup].seconds);
        toIo.push_back(samples[Fenmar].seconds / samples[Io].seconds);
        ioLookup.push_back(samples[Io].seconds / samples[Lookup].seconds);
        toPar.push_back(samples[Fenmar].seconds / samples[Par].seconds);
        parLookup.push_back(samples[Par].seconds / samples[Lookup].seconds);
        dryFenmar.push_back(samples[Dry].seconds / samples[Fenmar].seconds);
        fenmarTimes.push_back(samples[Fenmar].seconds);
        outLookup.push_back(samples[Out].seconds / samples[Lookup].seconds);
        outPar.push_back(samples[Out].seconds / samples[Par].seconds);
        toBound.push_back(samples[Fenmar].seconds / std::max(samples[Par].seconds, samples[Out].seconds));
        if (samples[Out].seconds > samples[Par].seconds) ++row.outBounds;
        for (int p = 0; p < Programs; ++p) row.rss[p] = std::max(row.rss[p], samples[p].rssKiB);
    }
    for (int what = 0; what < 3; ++what) {
        if (lines[Fenmar][what] != lines[Io][what]) {
            static const char* const names[] = {"console", "new list", "report"};
            std::cout << "warning: N=" << size << ": " << names[what] << " lines differ, fenmar "
                      << lines[Fenmar][what] << ", I/O floor " << lines[Io][what] << '\n';
        }
    }
    // The dry run prints the run's console and then its report, with
    // lines of its own (indented) among them, and its verdict last.
    if (dryConsole.lines - dryConsole.indented - 1 != lines[Fenmar][0] + lines[Fenmar][2]) {
        std::cout << "warning: N=" << size << ": the dry run printed " << dryConsole.lines - dryConsole.indented - 1
                  << " console and report lines besides its own and its verdict, the run " << lines[Fenmar][0]
                  << " and " << lines[Fenmar][2] << '\n';
    }
    row.fenmarToLookup = median(toLookup);
    row.fenmarToIo = median(toIo);
    row.ioToLookup = median(ioLookup);
    row.fenmarToPar = median(toPar);
    row.parToLookup = median(parLookup);
    row.dryToFenmar = median(dryFenmar);
    row.fenmarSeconds = median(fenmarTimes);
    row.outToLookup = median(outLookup);
    row.outToPar = median(outPar);
    row.fenmarToBound = median(toBound);
    fs::remove_all(root);
    return row;
}

// The wildcard case: the median over the rounds of the time of 100
// wildcard entries over the time of one, in one directory of `files`.
double measureWildcards(const Options& options, const fs::path& root) {
    fs::path work = generate(options, "--wildcards", root, options.wildcardFiles);
    std::string base = (root / "many").string();
    // 10 of the 100 entries match nothing; the one entry matches.
    const char* const lists[2] = {"wild100.cfg", "wild1.cfg"};
    const int expected[2] = {1, 0};
    std::vector<double> ratios;
    for (int round = -1; round < options.wildcardRounds; ++round) {
        Sample samples[2];
        for (int k = 0; k < 2; ++k) {
            int which = (k + round + 2) % 2;
            fs::copy_file(root / lists[which], work / "fenmar.cfg", fs::copy_options::overwrite_existing);
            samples[which] = spawn(options, work, "console.out", options.fenmar, {base});
            if (samples[which].code != expected[which]) {
                die(std::string("fenmar on ") + lists[which] + " ended with " + std::to_string(samples[which].code) +
                    " (" + std::to_string(expected[which]) + " expected)");
            }
        }
        if (options.verbose) {
            std::printf("  wildcards round %d: 100 entries %.3fs  1 entry %.3fs\n", round, samples[0].seconds,
                        samples[1].seconds);
            std::fflush(stdout);
        }
        if (round >= 0) ratios.push_back(samples[0].seconds / samples[1].seconds);
    }
    fs::remove_all(root);
    return median(ratios);
}

// The rules case: the median over the rounds of the time of a run whose
// list holds freshness and size rules over every entry (;MAXAGE=9999d and
// ;MINSIZE=0 at its top: every found file is looked at, none fires) over
// the time of the same list without them.
double measureRules(const Options& options, const fs::path& root) {
    fs::path work = generate(options, "", root, options.rulesEntries);
    std::string base = (root / "watched" / "d0").string();
    {
        std::ifstream plain(root / "pristine.cfg", std::ios::binary);
        std::ofstream ruled(root / "ruled.cfg", std::ios::binary);
        ruled << ";MAXAGE=9999d\r\n;MINSIZE=0\r\n" << plain.rdbuf();
    }
    const char* const lists[2] = {"ruled.cfg", "pristine.cfg"};
    std::vector<double> ratios;
    for (int round = -1; round < options.rulesRounds; ++round) {
        Sample samples[2];
        for (int k = 0; k < 2; ++k) {
            int which = (k + round + 2) % 2;
            fs::copy_file(root / lists[which], work / "fenmar.cfg", fs::copy_options::overwrite_existing);
            samples[which] = spawn(options, work, "console.out", options.fenmar, {base});
            if (samples[which].code != 1) {
                die(std::string("fenmar on ") + lists[which] + " ended with " + std::to_string(samples[which].code) +
                    " (1 expected: the list has missing files)");
            }
        }
        if (options.verbose) {
            std::printf("  rules round %d: with %.3fs  without %.3fs\n", round, samples[0].seconds, samples[1].seconds);
            std::fflush(stdout);
        }
        if (round >= 0) ratios.push_back(samples[0].seconds / samples[1].seconds);
    }
    fs::remove_all(root);
    return median(ratios);
}

// The baseline case: the median over the rounds of fenmar's time over the
// time of another build (the one before a change, say) on the same list of
// `entries` entries, the two side by side in each round; and fenmar's
// largest peak RSS.
struct BaselineRatio {
    double ratio = 0;
    long rssKiB = 0;
};

BaselineRatio measureBaseline(const Options& options, const fs::path& root, unsigned long entries) {
    fs::path work = generate(options, "", root, entries);
    std::string base = (root / "watched" / "d0").string();
    const std::string programs[2] = {options.fenmar, options.baseline};
    std::vector<double> ratios;
    BaselineRatio result;
    for (int round = -1; round < options.baselineRounds; ++round) {
        Sample samples[2];
        for (int k = 0; k < 2; ++k) {
            int which = (k + round + 2) % 2;
            fs::copy_file(root / "pristine.cfg", work / "fenmar.cfg", fs::copy_options::overwrite_existing);
            samples[which] = spawn(options, work, "console.out", programs[which], {base});
            if (samples[which].code != 1) {
                die(programs[which] + " ended with " + std::to_string(samples[which].code) +
                    " (1 expected: the list has missing files)");
            }
        }
        if (options.verbose) {
            std::printf("  baseline round %d: fenmar %.3fs  baseline %.3fs\n", round, samples[0].seconds,
                        samples[1].seconds);
            std::fflush(stdout);
        }
        if (round < 0) continue;
        ratios.push_back(samples[0].seconds / samples[1].seconds);
        result.rssKiB = std::max(result.rssKiB, samples[0].rssKiB);
    }
    fs::remove_all(root);
    result.ratio = median(ratios);
    return result;
}

// The long dry run: one dry run of --dry-run-entries entries that name a
// few files over and over, its console counted through a FIFO.
struct LongDryRun {
    Sample sample;
    ConsoleLines console;
    Sample run;  // the run of the same list, after the dry run
};

LongDryRun measureLongDryRun(const Options& options, const fs::path& root) {
    fs::path work = generate(options, "--repeated", root, options.dryRunEntries);
    fs::path list = work / "fenmar.cfg";
    fs::rename(root / "repeated.cfg", list);
    std::uintmax_t listSize = fs::file_size(list);
    fs::file_time_type listTime = fs::last_write_time(list);
    fs::path fifo = work / "console.fifo";
    if (::mkfifo(fifo.c_str(), 0600) != 0) die("cannot make the FIFO " + fifo.string());

    std::string command =
        spawnCommand(options, work, fifo.filename().string(), options.fenmar, {"--dry-run", root.string()});
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) die("cannot start " + command);
    // Blocks until the launcher's child opens the FIFO to write; the end
    // of file comes when the dry run has ended.
    int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("cannot read the FIFO " + fifo.string());
    ConsoleCounter counter;
    static char buffer[1 << 20];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        counter.feed(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    LongDryRun result;
    result.sample = readSample(pipe, command);
    result.console = counter.finish();
    if (result.sample.code != 1) {
        die("the dry run of " + std::to_string(options.dryRunEntries) + " entries ended with " +
            std::to_string(result.sample.code) + " (1 expected: the list has missing files)");
    }
    checkLeftAlone(work, listSize, listTime, fs::path());
    result.run = spawn(options, work, "/dev/null", options.fenmar, {root.string()});
    if (result.run.code != 1) {
        die("the run of " + std::to_string(options.dryRunEntries) + " entries ended with " +
            std::to_string(result.run.code) + " (1 expected: the list has missing files)");
    }
    fs::remove_all(root);
    return result;
}

std::vector<unsigned long> parseSizes(const std::string& text) {
    std::vector<unsigned long> sizes;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        sizes.push_back(std::stoul(text.substr(at, comma - at)));
        at = comma + 1;
    }
    return sizes;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        std::string value = argv[i + 1];
        if (key == "--fenmar") options.fenmar = value;
        else if (key == "--lookup") options.lookup = value;
        else if (key == "--io") options.io = value;
        else if (key == "--par") options.par = value;
        else if (key == "--out") options.out = value;
        else if (key == "--generate") options.generate = value;
        else if (key == "--spawn") options.spawn = value;
        else if (key == "--scratch") options.scratch = value;
        else if (key == "--sizes") options.sizes = parseSizes(value);
        else if (key == "--rounds") options.rounds = std::stoi(value);
        else if (key == "--wildcard-files") options.wildcardFiles = std::stoul(value);
        else if (key == "--wildcard-rounds") options.wildcardRounds = std::max(1, std::stoi(value));
        else if (key == "--dry-run-entries") options.dryRunEntries = std::stoul(value);
        else if (key == "--rules-entries") options.rulesEntries = std::stoul(value);
        else if (key == "--rules-rounds") options.rulesRounds = std::max(1, std::stoi(value));
        else if (key == "--baseline") options.baseline = value;
        else if (key == "--baseline-rounds") options.baselineRounds = std::max(1, std::stoi(value));
        else if (key == "--verbose") options.verbose = value == "1";
        else die("unknown option " + key);
    }
    if (options.fenmar.empty() || options.lookup.empty() || options.io.empty() || options.par.empty() ||
        options.out.empty() || options.generate.empty() || options.spawn.empty()) {
        die("usage: fenmar_bench --fenmar P --lookup P --io P --par P --out P --generate P --spawn P [--sizes N,N,...] "
            "[--rounds R] [--scratch DIR] [--wildcard-files N] [--wildcard-rounds R] [--dry-run-entries N] "
            "[--rules-entries N] [--rules-rounds R] [--baseline P] [--baseline-rounds R] "
            "[--verbose 1]");
    }
    for (std::string* path :
         {&options.fenmar, &options.lookup, &options.io, &options.par, &options.out, &options.generate, &options.spawn}) {
        *path = fs::absolute(*path).string();
    }
    if (!options.baseline.empty()) options.baseline = fs::absolute(options.baseline).string();
    return options;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// The processors this process may run on, as the parallel floor counts them.
long usableProcessors() {
    cpu_set_t usable;
    if (::sched_getaffinity(0, sizeof usable, &usable) == 0) return CPU_COUNT(&usable);
    return ::sysconf(_SC_NPROCESSORS_ONLN);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    std::string scratchParent = options.scratch.empty() ? fs::temp_directory_path().string() : options.scratch;
    std::string pattern = (fs::path(scratchParent) / "fenmar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot make a scratch directory in " + scratchParent);
    fs::path scratch = fs::absolute(pattern);
    scratchRoot = scratch;

    std::printf("%9s %6s %13s %10s %10s %10s %10s %10s %8s %8s %8s %8s %8s\n", "N", "rounds", "fenmar/lookup",
                "fenmar/io", "io/lookup", "fenmar/par", "par/lookup", "dry/fenmar", "RSS fen", "RSS io", "RSS look",
                "RSS par", "RSS dry");
    std::vector<Row> rows;
    for (unsigned long size : options.sizes) {
        Row row = measure(options, size, scratch / std::to_string(size));
        rows.push_back(row);
        std::printf("%9lu %6d %13.3f %10.3f %10.3f %10.3f %10.3f %10.3f %7.2fM %7.2fM %7.2fM %7.2fM %7.2fM\n",
                    row.size, row.rounds, row.fenmarToLookup, row.fenmarToIo, row.ioToLookup, row.fenmarToPar,
                    row.parToLookup, row.dryToFenmar, static_cast<double>(row.rss[Fenmar]) / 1024,
                    static_cast<double>(row.rss[Io]) / 1024, static_cast<double>(row.rss[Lookup]) / 1024,
                    static_cast<double>(row.rss[Par]) / 1024, static_cast<double>(row.rss[Dry]) / 1024);
        std::fflush(stdout);
    }
    // The local bound: how long the lookups alone take side by side on
    // every usable processor, or the writing alone, whichever is longer.
    std::printf("\nlocal bound: the larger of the parallel floor (%ld usable processors) and the output floor (the "
                "run's bytes, syncs and renames), within each round\n",
                usableProcessors());
    std::printf("%9s %6s %10s %10s %12s %10s\n", "N", "rounds", "out/lookup", "out/par", "fenmar/bound", "bound=out");
    for (const Row& row : rows) {
        std::printf("%9lu %6d %10.3f %10.3f %12.3f %6d/%-3d %s\n", row.size, row.rounds, row.outToLookup, row.outToPar,
                    row.fenmarToBound, row.outBounds, row.rounds, row.jsonReport ? "(with fmreport.jsonl)" : "");
    }
    std::fflush(stdout);

    double wildcardRatio = 0;
    if (options.wildcardFiles > 0) {
        wildcardRatio = measureWildcards(options, scratch / "wildcards");
        std::printf("\nwildcards, one directory of %lu files, %d rounds: 100 entries / 1 entry %.3f\n",
                    options.wildcardFiles, options.wildcardRounds, wildcardRatio);
    }
    double rulesRatio = 0;
    if (options.rulesEntries > 0) {
        rulesRatio = measureRules(options, scratch / "rules");
        std::printf("\nrules over every entry, %lu entries, %d rounds: with / without %.3f\n", options.rulesEntries,
                    options.rulesRounds, rulesRatio);
    }
    BaselineRatio baseline;
    unsigned long baselineEntries = 0;
    if (!options.baseline.empty()) {
        baselineEntries = *std::max_element(options.sizes.begin(), options.sizes.end());
        baseline = measureBaseline(options, scratch / "baseline", baselineEntries);
        std::printf("\nagainst the baseline %s, %lu entries, %d rounds: fenmar / baseline %.3f\n",
                    options.baseline.c_str(), baselineEntries, options.baselineRounds, baseline.ratio);
    }
    LongDryRun longDryRun;
    if (options.dryRunEntries > 0) {
        longDryRun = measureLongDryRun(options, scratch / "long-dry-run");
        std::printf("\ndry run of %lu entries naming 64 files over and over: %.2fs, peak RSS %.2f MiB\n",
                    options.dryRunEntries, longDryRun.sample.seconds,
                    static_cast<double>(longDryRun.sample.rssKiB) / 1024);
        std::printf("run of the same list, every report written: %.2fs, peak RSS %.2f MiB\n",
                    longDryRun.run.seconds, static_cast<double>(longDryRun.run.rssKiB) / 1024);
        // Every entry announced, and the report (a line per entry) after.
        if (longDryRun.console.lookups != static_cast<long>(options.dryRunEntries) ||
            longDryRun.console.lines - longDryRun.console.indented < 2 * longDryRun.console.lookups) {
            std::printf("warning: the long dry run printed %ld lines, %ld of them its own, for %ld lookups\n",
                        longDryRun.console.lines, longDryRun.console.indented, longDryRun.console.lookups);
        }
    }
    fs::remove_all(scratch);

    // The targets, for the sizes that were measured.
    std::printf("\n");
    const Row* small = nullptr;
    const Row* first = nullptr;
    const Row* largest = nullptr;
    long peak = 0;
    for (const Row& row : rows) {
        if (row.size <= 10) small = &row;
        if (row.size >= 10000 && first == nullptr) first = &row;
        if (largest == nullptr || row.size > largest->size) largest = &row;
        peak = std::max(peak, row.rss[Fenmar]);
    }
    if (largest != nullptr && largest->size >= 10000) {
        std::printf("N=%lu: fenmar/io %.3f <= 1.15: %s\n", largest->size, largest->fenmarToIo,
                    verdict(largest->fenmarToIo <= 1.15));
        std::printf("N=%lu: fenmar/lookup %.3f <= 1.5: %s\n", largest->size, largest->fenmarToLookup,
                    verdict(largest->fenmarToLookup <= 1.5));
    }
    std::printf("peak RSS of fenmar %.2f MiB < 8 MiB at every N: %s\n", static_cast<double>(peak) / 1024,
                verdict(peak < 8 * 1024));
    if (first != nullptr && largest != nullptr && largest != first) {
        double growth = static_cast<double>(largest->rss[Fenmar]) / static_cast<double>(first->rss[Fenmar]);
        std::printf("RSS of fenmar at N=%lu / at N=%lu %.3f within 10%%: %s\n", largest->size, first->size, growth,
                    verdict(growth <= 1.10 && growth >= 0.90));
    }
    if (small != nullptr) {
        std::printf("N=%lu (start-up): fenmar/io %.3f <= 1.5: %s\n", small->size, small->fenmarToIo,
                    verdict(small->fenmarToIo <= 1.5));
    }

    // The targets of the parallel lookahead. The lookup target needs the
    // cores to run on, so it is judged only with 8 or more of them.
    std::printf("\nWith the lookahead:\n");
    long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (largest != nullptr && largest->size >= 10000) {
        if (cores >= 8) {
            std::printf("N=%lu: fenmar/lookup %.3f <= 0.4 (8 or more cores, %ld here): %s\n", largest->size,
                        largest->fenmarToLookup, cores, verdict(largest->fenmarToLookup <= 0.4));
        } else {
            std::printf("N=%lu: fenmar/lookup %.3f <= 0.4: not judged on %ld cores (par/lookup %.3f)\n",
                        largest->size, largest->fenmarToLookup, cores, largest->parToLookup);
        }
    }
    // Over the sizes measured from 10000 to 1000000.
    long flatLow = 0, flatHigh = 0;
    unsigned long fromSize = 0, toSize = 0;
    for (const Row& row : rows) {
        if (row.size < 10000 || row.size > 1000000) continue;
        flatLow = flatLow == 0 ? row.rss[Fenmar] : std::min(flatLow, row.rss[Fenmar]);
        flatHigh = std::max(flatHigh, row.rss[Fenmar]);
        fromSize = fromSize == 0 ? row.size : std::min(fromSize, row.size);
        toSize = std::max(toSize, row.size);
    }
    if (flatHigh > 0) {
        bool flat = static_cast<double>(flatHigh) <= 1.10 * static_cast<double>(flatLow);
        std::printf("peak RSS of fenmar at N=%lu..%lu %.2f..%.2f MiB, < 8 MiB and flat (within 10%%): %s\n", fromSize,
                    toSize, static_cast<double>(flatLow) / 1024, static_cast<double>(flatHigh) / 1024,
                    verdict(flatHigh < 8 * 1024 && flat));
    }
    if (small != nullptr) {
        std::printf("N=%lu (start-up): fenmar/io %.3f <= 1.1: %s\n", small->size, small->fenmarToIo,
                    verdict(small->fenmarToIo <= 1.1));
    }
    if (options.wildcardFiles > 0) {
        std::printf("100 wildcard entries against one directory of %lu files: %.3f x the time of one, at most 3x: %s\n",
                    options.wildcardFiles, wildcardRatio, verdict(wildcardRatio <= 3.0));
    }
    if (options.rulesEntries > 0) {
        std::printf("N=%lu: freshness and size rules over every entry %.3f x the time without, at most 1.05: %s\n",
                    options.rulesEntries, rulesRatio, verdict(rulesRatio <= 1.05));
    }

    std::printf("\nThe local bound:\n");
    if (largest != nullptr && largest->size >= 10000) {
        std::printf("N=%lu: fenmar/bound %.3f <= 1.25 (bound: max of the parallel floor and the output floor): %s\n",
                    largest->size, largest->fenmarToBound, verdict(largest->fenmarToBound <= 1.25));
    }

    if (!options.baseline.empty()) {
        std::printf("N=%lu: fenmar with its JSON report %.3f x the baseline, at most 1.25, peak RSS %.2f MiB < 8 MiB: "
                    "%s\n",
                    baselineEntries, baseline.ratio, static_cast<double>(baseline.rssKiB) / 1024,
                    verdict(baseline.ratio <= 1.25 && baseline.rssKiB < 8 * 1024));
    }

    std::printf("\nThe dry run:\n");
    if (largest != nullptr && largest->size >= 10000) {
        std::printf("N=%lu: dry run/run %.3f <= 1.5: %s\n", largest->size, largest->dryToFenmar,
                    verdict(largest->dryToFenmar <= 1.5));
    }
    if (largest != nullptr) {
        std::printf("N=%lu: peak RSS of the dry run %.2f MiB < 8 MiB: %s\n", largest->size,
                    static_cast<double>(largest->rss[Dry]) / 1024, verdict(largest->rss[Dry] < 8 * 1024));
    }
    if (options.dryRunEntries > 0) {
        std::printf("N=%lu (64 files named over and over): peak RSS of the dry run %.2f MiB < 8 MiB: %s\n",
                    options.dryRunEntries, static_cast<double>(longDryRun.sample.rssKiB) / 1024,
                    verdict(longDryRun.sample.rssKiB < 8 * 1024));
        std::printf("N=%lu (64 files named over and over): peak RSS of the run %.2f MiB < 8 MiB: %s\n",
                    options.dryRunEntries, static_cast<double>(longDryRun.run.rssKiB) / 1024,
                    verdict(longDryRun.run.rssKiB < 8 * 1024));
    }
    return 0;
}
