// Runs build/fenmar against the lookup floor, the I/O floor and the
// parallel lookup floor on generated watch lists and prints median
// wall-time ratios and peak RSS; then the wildcard case.
//
//   fenmar_bench --fenmar P --lookup P --io P --par P --generate P --spawn P
//                [--sizes 10,10000,100000,1000000] [--rounds R] [--scratch DIR]
//                [--wildcard-files 200000] [--wildcard-rounds 3] [--verbose 1]
//
// For each size a fresh tree is generated, one warm-up round is run and
// dropped, then each round runs the four programs once, in an order that
// rotates from round to round, each on a fresh copy of the same list.
// Ratios are taken within a round and the median over the rounds is
// shown: the machine is shared, so only ratios measured side by side mean
// anything.
//
// The wildcard case runs fenmar alone on two lists against one directory
// of --wildcard-files files (0 leaves it out): 100 wildcard entries, and
// one of them. It is slow while every wildcard entry reads the whole
// directory, so it has few rounds of its own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string fenmar, lookup, io, par, generate, spawn, scratch;
    std::vector<unsigned long> sizes{10, 10000, 100000, 1000000};
    int rounds = 0;  // 0: chosen per size
    unsigned long wildcardFiles = 200000;  // 0: no wildcard case
    int wildcardRounds = 3;
    bool verbose = false;  // print every round's times
};

struct Sample {
    double seconds = 0;
    long rssKiB = 0;
    int code = 0;
};

// The four programs of a round, as indexes into its arrays.
constexpr int Fenmar = 0;
constexpr int Lookup = 1;
constexpr int Io = 2;
constexpr int Par = 3;
constexpr int Programs = 4;
const char* const ProgramNames[] = {"fenmar", "lookup floor", "I/O floor", "parallel floor"};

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

Sample spawn(const Options& options, const fs::path& work, const std::string& console, const std::string& program,
             const std::string& argument) {
    std::string command = quoted(options.spawn) + " " + quoted(work.string()) + " " + quoted(console) + " " +
                          quoted(program) + " " + quoted(argument);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) die("cannot start " + command);
    long long nanoseconds = 0;
    Sample sample;
    int fields = std::fscanf(pipe, "%lld %ld %d", &nanoseconds, &sample.rssKiB, &sample.code);
    if (::pclose(pipe) != 0 || fields != 3) die("failed: " + command);
    sample.seconds = static_cast<double>(nanoseconds) / 1e9;
    return sample;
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

struct Row {
    unsigned long size = 0;
    int rounds = 0;
    double fenmarToLookup = 0, fenmarToIo = 0, ioToLookup = 0, fenmarToPar = 0, parToLookup = 0;
    double fenmarSeconds = 0;
    long rss[Programs] = {0, 0, 0, 0};
};

Row measure(const Options& options, unsigned long size, const fs::path& root) {
    fs::create_directories(root);
    runOrDie(quoted(options.generate) + " " + quoted(root.string()) + " " + std::to_string(size));
    fs::path work = root / "work";
    fs::create_directories(work);
    std::string base = (root / "watched" / "d0").string();
    const std::string programs[Programs] = {options.fenmar, options.lookup, options.io, options.par};

    Row row;
    row.size = size;
    row.rounds = options.rounds > 0 ? options.rounds : size <= 10 ? 41 : size <= 10000 ? 15 : size <= 100000 ? 9 : 7;
    std::vector<double> toLookup, toIo, ioLookup, toPar, parLookup, fenmarTimes;
    long lines[Programs][3] = {};  // console, new list, report, for the first measured round
    for (int round = -1; round < row.rounds; ++round) {
        Sample samples[Programs];
        for (int k = 0; k < Programs; ++k) {
            int p = (k + round + Programs) % Programs;
            fs::copy_file(root / "pristine.cfg", work / "fenmar.cfg", fs::copy_options::overwrite_existing);
            std::string console = "console-" + std::to_string(p) + ".out";
            samples[p] = spawn(options, work, console, programs[p], base);
            if (samples[p].code != 1) {
                die(std::string(ProgramNames[p]) + " ended with " + std::to_string(samples[p].code) +
                    " (1 expected: the list has missing files)");
            }
            if (round == 0) {
                lines[p][0] = countLines(work / console);
                lines[p][1] = countLines(work / "fenmar.cfg");
                lines[p][2] = countLines(work / "fmreport.txt");
            }
        }
        if (options.verbose) {
            std::printf("  N=%lu round %d: fenmar %.3fs  lookup %.3fs  io %.3fs  par %.3fs\n", size, round,
                        samples[Fenmar].seconds, samples[Lookup].seconds, samples[Io].seconds, samples[Par].seconds);
        }
        std::fflush(stdout);
        if (round < 0) continue;
        toLookup.push_back(samples[Fenmar].seconds / samples[Lookup].seconds);
        toIo.push_back(samples[Fenmar].seconds / samples[Io].seconds);
        ioLookup.push_back(samples[Io].seconds / samples[Lookup].seconds);
        toPar.push_back(samples[Fenmar].seconds / samples[Par].seconds);
        parLookup.push_back(samples[Par].seconds / samples[Lookup].seconds);
        fenmarTimes.push_back(samples[Fenmar].seconds);
        for (int p = 0; p < Programs; ++p) row.rss[p] = std::max(row.rss[p], samples[p].rssKiB);
    }
    for (int what = 0; what < 3; ++what) {
        if (lines[Fenmar][what] != lines[Io][what]) {
            static const char* const names[] = {"console", "new list", "report"};
            std::cout << "warning: N=" << size << ": " << names[what] << " lines differ, fenmar "
                      << lines[Fenmar][what] << ", I/O floor " << lines[Io][what] << '\n';
        }
    }
    row.fenmarToLookup = median(toLookup);
    row.fenmarToIo = median(toIo);
    row.ioToLookup = median(ioLookup);
    row.fenmarToPar = median(toPar);
    row.parToLookup = median(parLookup);
    row.fenmarSeconds = median(fenmarTimes);
    fs::remove_all(root);
    return row;
}

// The wildcard case: the median over the rounds of the time of 100
// wildcard entries over the time of one, in one directory of `files`.
double measureWildcards(const Options& options, const fs::path& root) {
    fs::create_directories(root);
    runOrDie(quoted(options.generate) + " --wildcards " + quoted(root.string()) + " " +
             std::to_string(options.wildcardFiles));
    fs::path work = root / "work";
    fs::create_directories(work);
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
            samples[which] = spawn(options, work, "console.out", options.fenmar, base);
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
        else if (key == "--generate") options.generate = value;
        else if (key == "--spawn") options.spawn = value;
        else if (key == "--scratch") options.scratch = value;
        else if (key == "--sizes") options.sizes = parseSizes(value);
        else if (key == "--rounds") options.rounds = std::stoi(value);
        else if (key == "--wildcard-files") options.wildcardFiles = std::stoul(value);
        else if (key == "--wildcard-rounds") options.wildcardRounds = std::max(1, std::stoi(value));
        else if (key == "--verbose") options.verbose = value == "1";
        else die("unknown option " + key);
    }
    if (options.fenmar.empty() || options.lookup.empty() || options.io.empty() || options.par.empty() ||
        options.generate.empty() || options.spawn.empty()) {
        die("usage: fenmar_bench --fenmar P --lookup P --io P --par P --generate P --spawn P [--sizes N,N,...] "
            "[--rounds R] [--scratch DIR] [--wildcard-files N] [--wildcard-rounds R] [--verbose 1]");
    }
    for (std::string* path :
         {&options.fenmar, &options.lookup, &options.io, &options.par, &options.generate, &options.spawn}) {
        *path = fs::absolute(*path).string();
    }
    return options;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    std::string scratchParent = options.scratch.empty() ? fs::temp_directory_path().string() : options.scratch;
    std::string pattern = (fs::path(scratchParent) / "fenmar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot make a scratch directory in " + scratchParent);
    fs::path scratch = fs::absolute(pattern);
    scratchRoot = scratch;

    std::printf("%9s %6s %13s %10s %10s %10s %10s %8s %8s %8s %8s\n", "N", "rounds", "fenmar/lookup", "fenmar/io",
                "io/lookup", "fenmar/par", "par/lookup", "RSS fen", "RSS io", "RSS look", "RSS par");
    std::vector<Row> rows;
    for (unsigned long size : options.sizes) {
        Row row = measure(options, size, scratch / std::to_string(size));
        rows.push_back(row);
        std::printf("%9lu %6d %13.3f %10.3f %10.3f %10.3f %10.3f %7.2fM %7.2fM %7.2fM %7.2fM\n", row.size, row.rounds,
                    row.fenmarToLookup, row.fenmarToIo, row.ioToLookup, row.fenmarToPar, row.parToLookup,
                    static_cast<double>(row.rss[Fenmar]) / 1024, static_cast<double>(row.rss[Io]) / 1024,
                    static_cast<double>(row.rss[Lookup]) / 1024, static_cast<double>(row.rss[Par]) / 1024);
        std::fflush(stdout);
    }
    double wildcardRatio = 0;
    if (options.wildcardFiles > 0) {
        wildcardRatio = measureWildcards(options, scratch / "wildcards");
        std::printf("\nwildcards, one directory of %lu files, %d rounds: 100 entries / 1 entry %.3f\n",
                    options.wildcardFiles, options.wildcardRounds, wildcardRatio);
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
    return 0;
}
