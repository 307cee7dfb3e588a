/* Makes a benchmark tree for N watch-list entries:
 *
 *   DIR/watched/d0 .. d7/   the watched files (sparse, so a million of
 *                           them take inodes but next to no blocks)
 *   DIR/pristine.cfg        the watch list as after an earlier run: a
 *                           comment, yesterday's stamp, then the entries,
 *                           with a path-change line every N/8 entries
 *                           that moves to the next of the eight folders
 *
 * Entries cycle through eight kinds: four plain full entries that exist,
 * a template with '#' that exists under today's date, a name-and-counter
 * entry that exists, a full entry that is missing and a name-and-counter
 * entry that is missing. Every 1000 entries a comment line is added.
 *
 * Usage: fenmar_bench_generate DIR N [LIST-ROOT]
 *
 * With LIST-ROOT the path-change lines name LIST-ROOT/watched/d0 .. d7
 * instead: the same tree as seen through a mount of DIR at LIST-ROOT.
 *
 *   fenmar_bench_generate --wildcards DIR FILES [LIST-ROOT]
 *
 * makes the wildcard case instead: DIR/many/ with FILES empty files
 * f_000000.dat ..., and two lists that point there, DIR/wild100.cfg with
 * 100 distinct wildcard entries (90 that match files spread over the
 * directory, 10 that match nothing) and DIR/wild1.cfg with one of them.
 *
 *   fenmar_bench_generate --repeated DIR N
 *
 * makes a long list cheaply: DIR/few/ with 64 files and DIR/repeated.cfg
 * with N entries that name them over and over (plain entries and
 * name-and-counter entries, one in four of them missing), in eight
 * stretches under path-change lines, the last of which names a directory
 * that does not exist (DIR/gone).
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define FOLDERS 8

static void fail(const char* what, const char* path) {
    fprintf(stderr, "fenmar_bench_generate: %s %s: %s\n", what, path, strerror(errno));
    exit(2);
}

static unsigned fileSize(unsigned long i) { return (unsigned)((i * 7919UL) % 1000003UL); }

static void makeFile(const char* path, unsigned size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("cannot create", path);
    if (ftruncate(fd, (off_t)size) != 0) fail("cannot size", path);
    close(fd);
}

/* A list's opening lines: a comment and yesterday's run stamp (100-ns
 * ticks since 1601, low half ':' high half). */
static void writeHead(FILE* list, time_t now, unsigned long count) {
    unsigned long long ticks = ((unsigned long long)(now - 86400) + 11644473600ULL) * 10000000ULL;
    fprintf(list, "; benchmark watch list of %lu entries\r\n", count);
    fprintf(list, "%lu:%lu\r\n", (unsigned long)(ticks & 0xFFFFFFFFu), (unsigned long)(ticks >> 32));
}

/* A list of many lines, written through a large buffer; one at a time. */
static FILE* createLongList(const char* path) {
    FILE* list = fopen(path, "wb");
    if (list == NULL) fail("cannot create", path);
    static char listBuffer[1 << 20];
    setvbuf(list, listBuffer, _IOFBF, sizeof listBuffer);
    return list;
}

#define WILDCARDS 100
#define WILDCARDS_MATCHING 90

/* The i-th wildcard entry: the first 90 match the hundred names of one
 * stretch of the directory each, spread over all of it (FILES >= 100 * 90
 * gives every pattern its own stretch); the last 10 match nothing. */
static void wildcard(char* out, size_t size, unsigned long i, unsigned long files) {
    if (i < WILDCARDS_MATCHING) {
        unsigned long stretches = files / 100 > 0 ? files / 100 : 1;
        snprintf(out, size, "f_%04lu*.dat", i * stretches / WILDCARDS_MATCHING);
    } else {
        snprintf(out, size, "f_%04lu*.none", i);
    }
}

static int makeWildcardCase(const char* root, unsigned long files, const char* listRoot, time_t now) {
    char path[4096];
    snprintf(path, sizeof path, "%s/many", root);
    if (mkdir(path, 0755) != 0 && errno != EEXIST) fail("cannot make", path);
    for (unsigned long i = 0; i < files; ++i) {
        snprintf(path, sizeof path, "%s/many/f_%06lu.dat", root, i);
        makeFile(path, (unsigned)(i % 4096));
    }
    static const char* const names[] = {"wild100.cfg", "wild1.cfg"};
    for (int k = 0; k < 2; ++k) {
        snprintf(path, sizeof path, "%s/%s", root, names[k]);
        FILE* list = fopen(path, "wb");
        if (list == NULL) fail("cannot create", path);
        unsigned long count = k == 0 ? WILDCARDS : 1;
        writeHead(list, now, count);
        fprintf(list, "PATH=%s/many\r\n", listRoot);
        char name[64];
        for (unsigned long i = 0; i < count; ++i) {
            wildcard(name, sizeof name, k == 0 ? i : WILDCARDS_MATCHING / 2, files);
            fprintf(list, "%s 0 0\r\n", name);
        }
        if (fclose(list) != 0) fail("cannot write", path);
    }
    return 0;
}

#define REPEATED_FILES 64

static int makeRepeatedCase(const char* root, unsigned long count, time_t now) {
    char path[4096];
    snprintf(path, sizeof path, "%s/few", root);
    if (mkdir(path, 0755) != 0 && errno != EEXIST) fail("cannot make", path);
    for (unsigned long i = 0; i < REPEATED_FILES; ++i) {
        snprintf(path, sizeof path, "%s/few/f%02lu.dat", root, i);
        makeFile(path, fileSize(i));
    }
    snprintf(path, sizeof path, "%s/repeated.cfg", root);
    FILE* list = createLongList(path);
    writeHead(list, now, count);
    unsigned long block = count / FOLDERS > 0 ? count / FOLDERS : 1;
    int stretch = -1;
    for (unsigned long i = 0; i < count; ++i) {
        if (i % block == 0 && stretch + 1 < FOLDERS) {
            ++stretch;
            fprintf(list, "PATH=%s/%s\r\n", root, stretch + 1 < FOLDERS ? "few" : "gone");
        }
        unsigned long file = i % REPEATED_FILES;
        switch (i % 4) {
        case 0:
        case 1:
            fprintf(list, "f%02lu.dat 0 %u\r\n", file, fileSize(file) + (unsigned)(i % 3));
            break;
        case 2:
            fprintf(list, "f%02lu.dat 0\r\n", file);
            break;
        default:
            fprintf(list, "m%02lu.dat 2 %u\r\n", file, fileSize(file));
            break;
        }
    }
    if (fclose(list) != 0) fail("cannot write", path);
    return 0;
}

int main(int argc, char** argv) {
    time_t now = time(NULL);
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "--wildcards") == 0) {
        return makeWildcardCase(argv[2], strtoul(argv[3], NULL, 10), argc == 5 ? argv[4] : argv[2], now);
    }
    if (argc == 4 && strcmp(argv[1], "--repeated") == 0) {
        return makeRepeatedCase(argv[2], strtoul(argv[3], NULL, 10), now);
    }
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: fenmar_bench_generate DIR N [LIST-ROOT]\n"
                        "       fenmar_bench_generate --wildcards DIR FILES [LIST-ROOT]\n"
                        "       fenmar_bench_generate --repeated DIR N\n");
        return 2;
    }
    const char* root = argv[1];
    const char* listRoot = argc == 4 ? argv[3] : root;
    unsigned long count = strtoul(argv[2], NULL, 10);
    unsigned long block = count / FOLDERS > 0 ? count / FOLDERS : 1;

    struct tm local;
    if (localtime_r(&now, &local) == NULL) fail("no local time", "");
    char date[48];
    snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);

    char path[4096];
    snprintf(path, sizeof path, "%s/watched", root);
    if (mkdir(path, 0755) != 0 && errno != EEXIST) fail("cannot make", path);
    for (int d = 0; d < FOLDERS; ++d) {
        snprintf(path, sizeof path, "%s/watched/d%d", root, d);
        if (mkdir(path, 0755) != 0 && errno != EEXIST) fail("cannot make", path);
    }

    snprintf(path, sizeof path, "%s/pristine.cfg", root);
    FILE* list = createLongList(path);

    writeHead(list, now, count);

    int folder = -1;
    for (unsigned long i = 0; i < count; ++i) {
        if (i % block == 0 && folder + 1 < FOLDERS) {
            ++folder;
            fprintf(list, "PATH=%s/watched/d%d\r\n", listRoot, folder);
        }
        if (i % 1000 == 999) fprintf(list, "; entries from %lu on\r\n", i + 1);
        unsigned size = fileSize(i);
        unsigned recorded = size - (unsigned)(i % 3);
        char name[128];
        switch (i % 8) {
        case 0:
        case 1:
        case 2:
        case 3:
            snprintf(name, sizeof name, "f%07lu.dat", i);
            fprintf(list, "%s 0 %u\r\n", name, recorded);
            break;
        case 4:
            fprintf(list, "t%07lu_#.log 0 %u\r\n", i, recorded);
            snprintf(name, sizeof name, "t%07lu_%s.log", i, date);
            break;
        case 5:
            snprintf(name, sizeof name, "c%07lu.bin", i);
            fprintf(list, "%s 0\r\n", name);
            break;
        case 6:
            fprintf(list, "m%07lu.dat 2 %u\r\n", i, recorded);
            name[0] = '\0';
            break;
        default:
            fprintf(list, "x%07lu.dat -3\r\n", i);
            name[0] = '\0';
            break;
        }
        if (name[0] != '\0') {
            snprintf(path, sizeof path, "%s/watched/d%d/%s", root, folder, name);
            makeFile(path, size);
        }
    }
    if (fclose(list) != 0) fail("cannot write", "pristine.cfg");
    return 0;
}
