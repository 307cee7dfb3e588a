/* The parallel lookup floor: the work of the lookup floor (floor.c) with
 * the lookups spread over T threads, T the number of processors this
 * process may run on (its affinity; the online processors where that
 * cannot be read).
 *
 * The main thread reads fenmar.cfg with the same rules for the directory
 * prefix (argument, path-change lines), the run stamp and '#' templates,
 * and queues the entries in blocks of BLOCK_ENTRIES; at most MAX_BLOCKS
 * blocks are in flight, so memory stays bounded whatever the length of
 * the list. The workers share the block at the head of the queue and
 * claim CLAIM_ENTRIES of its entries at a time with an atomic counter:
 * large blocks keep the lock out of the way when lookups are fast (hot
 * cache), small claims keep all threads busy to the end when they are
 * slow (a share, where a lookup takes milliseconds). Each worker does one lookup per entry: fstatat
 * relative to the directory of the prefix, opened once per prefix (with
 * O_PATH where the system has it), or stat on the joined path where the
 * two could answer differently: a name that starts with '/', a joined
 * path of PATH_MAX bytes or more, a prefix that cannot be opened.
 *
 * Like the lookup floor it writes nothing and skips everything a real run
 * must also get right (wildcards, long lines, every error path); it is
 * the time of the lookups alone when they run side by side.
 *
 * Usage: run in the directory of fenmar.cfg, with the base directory as
 * the only argument. Exit code 1 when a file is missing, else 0.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

#define READ_CHUNK (64 * 1024)
#define BLOCK_ENTRIES 256
#define CLAIM_ENTRIES 4
#define MAX_BLOCKS 256
#define MAX_THREADS 256
#define MAX_DIRECTORIES 4096
#define NO_DIRECTORY (-1)

/* A block of entries: each entry's full path (prefix and expanded name)
 * lies NUL-terminated in the block's own text, at pathAt; the name starts
 * nameLength bytes before its end. directory is the index of the prefix's
 * descriptor, or NO_DIRECTORY to look the joined path up. claimed is
 * the next entry to be claimed; users the workers on the block, which
 * the last of them frees once it has left the queue. */
struct Block {
    struct Block* next;
    int count;
    atomic_int claimed;
    int users;
    int directory[BLOCK_ENTRIES];
    size_t pathAt[BLOCK_ENTRIES];
    size_t nameAt[BLOCK_ENTRIES];
    char* text;
    size_t used, capacity;
};

static int directories[MAX_DIRECTORIES];  // written before the blocks that use them are handed over
static int directoryCount;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work = PTHREAD_COND_INITIALIZER;   // a block was queued, or the list is done
static pthread_cond_t room = PTHREAD_COND_INITIALIZER;   // a block was finished
static struct Block* queueHead;
static struct Block* queueTail;
static int inFlight;  // queued or being looked up
static int listDone;
static int anyMissing;

static char prefix[4096];
static size_t prefixLength;
static char base[4096];
static size_t baseLength;
static int prefixDirectory = NO_DIRECTORY;  // descriptor index for the prefix in force
static int prefixOpened;                     // whether opening it was tried

static void setDirectory(char* out, size_t* outLength, const char* text, size_t length) {
    if (length + 2 > 4096) length = 4094;
    memcpy(out, text, length);
    if (length == 0 || out[length - 1] != '/') out[length++] = '/';
    out[length] = '\0';
    *outLength = length;
}

static void changePrefix(const char* text, size_t length) {
    char before[4096];
    memcpy(before, prefix, prefixLength + 1);
    setDirectory(prefix, &prefixLength, text, length);
    if (strcmp(before, prefix) != 0) prefixOpened = 0;
}

/* The descriptor of the prefix in force, opened on first use. */
static int currentDirectory(void) {
    if (!prefixOpened) {
        prefixOpened = 1;
        prefixDirectory = NO_DIRECTORY;
        if (directoryCount < MAX_DIRECTORIES) {
            int fd = open(prefix, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                directories[directoryCount] = fd;
                prefixDirectory = directoryCount++;
            }
        }
    }
    return prefixDirectory;
}

static int lookUp(const struct Block* block, int i) {
    struct stat info;
    const char* path = block->text + block->pathAt[i];
    int directory = block->directory[i];
    if (directory == NO_DIRECTORY) return stat(path, &info) == 0;
    return fstatat(directories[directory], path + block->nameAt[i], &info, 0) == 0;
}

static void freeBlock(struct Block* block) {
    free(block->text);
    free(block);
}

/* Looks up entries of the block, a claim at a time, until none is left. */
static int lookUpClaims(struct Block* block) {
    int missing = 0;
    for (;;) {
        int first = atomic_fetch_add_explicit(&block->claimed, CLAIM_ENTRIES, memory_order_relaxed);
        if (first >= block->count) return missing;
        int end = first + CLAIM_ENTRIES < block->count ? first + CLAIM_ENTRIES : block->count;
        for (int i = first; i < end; ++i) {
            if (!lookUp(block, i)) missing = 1;
        }
    }
}

static void* worker(void* unused) {
    (void)unused;
    int missing = 0;
    pthread_mutex_lock(&lock);
    for (;;) {
        while (queueHead == NULL && !listDone) pthread_cond_wait(&work, &lock);
        struct Block* block = queueHead;
        if (block == NULL) break;
        ++block->users;
        pthread_mutex_unlock(&lock);
        missing |= lookUpClaims(block);
        pthread_mutex_lock(&lock);
        /* Every entry is claimed: the first worker out takes the block off
         * the queue, the last one frees it. */
        if (queueHead == block) {
            queueHead = block->next;
            if (queueHead == NULL) queueTail = NULL;
            --inFlight;
            pthread_cond_signal(&room);
        }
        if (--block->users == 0) freeBlock(block);
    }
    anyMissing |= missing;
    pthread_mutex_unlock(&lock);
    return NULL;
}

static int threadCount;
static struct Block* filling;

static struct Block* newBlock(void) {
    struct Block* block = calloc(1, sizeof *block);
    if (block == NULL) exit(3);
    atomic_init(&block->claimed, 0);
    block->capacity = 64 * BLOCK_ENTRIES;
    block->text = malloc(block->capacity);
    if (block->text == NULL) exit(3);
    return block;
}

static void handOver(void) {
    struct Block* block = filling;
    filling = NULL;
    if (block == NULL || block->count == 0) {
        if (block != NULL) freeBlock(block);
        return;
    }
    if (threadCount == 0) {
        anyMissing |= lookUpClaims(block);
        freeBlock(block);
        return;
    }
    pthread_mutex_lock(&lock);
    while (inFlight >= MAX_BLOCKS) pthread_cond_wait(&room, &lock);
    if (queueTail != NULL) {
        queueTail->next = block;
    } else {
        queueHead = block;
    }
    queueTail = block;
    ++inFlight;
    pthread_cond_broadcast(&work);
    pthread_mutex_unlock(&lock);
}

/* Adds an entry: the prefix in force, then the name with its first '#' as
 * the date. */
static void addEntry(const char* word, size_t nameLength, const char* date) {
    if (filling == NULL) filling = newBlock();
    struct Block* block = filling;
    size_t need = prefixLength + nameLength + 10;
    if (block->used + need > block->capacity) {
        while (block->used + need > block->capacity) block->capacity *= 2;
        block->text = realloc(block->text, block->capacity);
        if (block->text == NULL) exit(3);
    }
    char* full = block->text + block->used;
    memcpy(full, prefix, prefixLength);
    char* expanded = full + prefixLength;
    const char* mark = memchr(word, '#', nameLength);
    size_t expandedLength;
    if (mark == NULL) {
        memcpy(expanded, word, nameLength);
        expandedLength = nameLength;
    } else {
        size_t before = (size_t)(mark - word);
        memcpy(expanded, word, before);
        memcpy(expanded + before, date, 10);
        memcpy(expanded + before + 10, mark + 1, nameLength - before - 1);
        expandedLength = nameLength + 9;
    }
    expanded[expandedLength] = '\0';
    size_t fullLength = prefixLength + expandedLength;

    int i = block->count++;
    block->pathAt[i] = block->used;
    block->nameAt[i] = prefixLength;
    block->directory[i] =
        expanded[0] == '/' || fullLength >= PATH_MAX ? NO_DIRECTORY : currentDirectory();
    block->used += fullLength + 1;
    if (block->count == BLOCK_ENTRIES) handOver();
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: par_floor BASE-DIRECTORY\n");
        return 2;
    }
    setDirectory(base, &baseLength, argv[1], strlen(argv[1]));
    memcpy(prefix, base, baseLength + 1);
    prefixLength = baseLength;

    int list = open("fenmar.cfg", O_RDONLY);
    if (list < 0) return 4;

    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    char date[48];
    snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);

    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) processors = CPU_COUNT(&usable);
    int wanted = processors < 1 ? 1 : processors > MAX_THREADS ? MAX_THREADS : (int)processors;
    static pthread_t threads[MAX_THREADS];
    for (int t = 0; t < wanted; ++t) {
        if (pthread_create(&threads[threadCount], NULL, worker, NULL) != 0) break;
        ++threadCount;
    }

    static char chunk[READ_CHUNK];
    static char line[8192];
    size_t lineLength = 0;
    int stampSlotOpen = 1;
    for (;;) {
        ssize_t got = read(list, chunk, sizeof chunk);
        if (got <= 0) break;
        const char* at = chunk;
        const char* end = chunk + got;
        while (at < end) {
            const char* feed = memchr(at, '\n', (size_t)(end - at));
            size_t span = (size_t)((feed ? feed : end) - at);
            size_t spare = sizeof line - 2 - lineLength;
            size_t taken = span < spare ? span : spare;
            memcpy(line + lineLength, at, taken);
            lineLength += taken;
            if (feed == NULL) break;
            at = feed + 1;
            if (lineLength > 0 && line[lineLength - 1] == '\r') --lineLength;
            line[lineLength] = '\0';
            size_t length = lineLength;
            lineLength = 0;

            if (length >= 5 && strncasecmp(line, "PATH=", 5) == 0) {
                const char* path = line + 5;
                while (*path == ' ' || *path == '"') ++path;
                size_t pathLength = strlen(path);
                if (pathLength >= 2 && pathLength <= 244) {
                    changePrefix(path, pathLength);
                } else {
                    changePrefix(base, baseLength);
                }
                continue;
            }
            char* word = line;
            while (*word == ' ' || *word == '\t') ++word;
            if (*word == '\0' || *word == ';') continue;
            char* wordEnd = word;
            while (*wordEnd != '\0' && *wordEnd != ' ' && *wordEnd != '\t') ++wordEnd;
            if (stampSlotOpen) {
                stampSlotOpen = 0;
                if (*word >= '0' && *word <= '9' && memchr(word, ':', (size_t)(wordEnd - word))) continue;
            }
            addEntry(word, (size_t)(wordEnd - word), date);
        }
    }
    close(list);
    handOver();

    pthread_mutex_lock(&lock);
    listDone = 1;
    pthread_cond_broadcast(&work);
    pthread_mutex_unlock(&lock);
    for (int t = 0; t < threadCount; ++t) pthread_join(threads[t], NULL);
    for (int d = 0; d < directoryCount; ++d) close(directories[d]);
    return anyMissing;
}
