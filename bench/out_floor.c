/* The output floor: the writing of a run of Fenmar and nothing else.
 *
 *   fenmar_out_floor SOURCE-DIR
 *
 * SOURCE-DIR holds what a run of Fenmar wrote on the same list: its
 * console (console.out), the new list (fenmar.cfg), the report
 * (fmreport.txt) and, where the run wrote one, the machine-readable report
 * (fmreport.jsonl). Run in the directory of the list, this program writes
 * the same bytes the same way: the console to standard output; each file
 * to a temporary file beside its final name (fenmar.tmp, fmreport.tmp,
 * fmreport.jsonl.tmp), synced with fdatasync on a thread of its own every
 * 4 MiB while it is written and with fsync at the end, closed and renamed
 * over its final name; then the directory is synced. The streams are
 * written side by side, in 1 MiB writes, each one advancing in proportion
 * to its size, as a run writes them chunk by chunk. No lookup, no parsing,
 * no formatting: a run of Fenmar cannot take less time than this on its
 * output.
 *
 * The sources are mapped (and read in) before anything is written. It
 * ends with 1, as a run of the benchmark's lists does (files are missing),
 * or with 2 to 6 when it cannot do its work.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define WRITE_SIZE (1 << 20)
#define SYNC_STEP (4 << 20)
#define STREAMS 4

/* A stream: its bytes (mapped from the source), where they go, and for a
 * file its background sync. */
struct Stream {
    const char* source;    // name in SOURCE-DIR
    const char* temporary; // NULL for the console
    const char* final;
    const char* bytes;
    size_t size, written, unsynced;
    int fd;
    int present;
    pthread_t syncer;
    int syncerStarted;
    pthread_mutex_t lock;
    pthread_cond_t wake;
    int requested, stopping;
};

static struct Stream streams[STREAMS] = {
    {.source = "console.out", .temporary = NULL, .final = NULL},
    {.source = "fenmar.cfg", .temporary = "fenmar.tmp", .final = "fenmar.cfg"},
    {.source = "fmreport.txt", .temporary = "fmreport.tmp", .final = "fmreport.txt"},
    {.source = "fmreport.jsonl", .temporary = "fmreport.jsonl.tmp", .final = "fmreport.jsonl"},
};

static void* syncer(void* data) {
    struct Stream* stream = data;
    pthread_mutex_lock(&stream->lock);
    for (;;) {
        while (!stream->requested && !stream->stopping) pthread_cond_wait(&stream->wake, &stream->lock);
        if (stream->stopping) break;
        stream->requested = 0;
        pthread_mutex_unlock(&stream->lock);
        fdatasync(stream->fd);
        pthread_mutex_lock(&stream->lock);
    }
    pthread_mutex_unlock(&stream->lock);
    return NULL;
}

static int map(int directory, struct Stream* stream) {
    int fd = openat(directory, stream->source, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT && stream->final != NULL && strcmp(stream->final, "fmreport.jsonl") == 0 ? 0 : -1;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return -1;
    }
    stream->size = (size_t)info.st_size;
    stream->present = 1;
    if (stream->size > 0) {
        void* bytes = mmap(NULL, stream->size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (bytes == MAP_FAILED) {
            close(fd);
            return -1;
        }
        stream->bytes = bytes;
    }
    close(fd);
    return 0;
}

static int writeAll(int fd, const char* at, size_t size) {
    while (size > 0) {
        ssize_t done = write(fd, at, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return -1;
        at += done;
        size -= (size_t)done;
    }
    return 0;
}

/* Writes the stream up to `upTo` bytes, asking for a sync every SYNC_STEP. */
static int advance(struct Stream* stream, size_t upTo) {
    while (stream->written < upTo) {
        size_t piece = upTo - stream->written < WRITE_SIZE ? upTo - stream->written : WRITE_SIZE;
        if (writeAll(stream->fd, stream->bytes + stream->written, piece) != 0) return -1;
        stream->written += piece;
        if (stream->temporary == NULL) continue;
        stream->unsynced += piece;
        if (stream->unsynced < SYNC_STEP) continue;
        stream->unsynced = 0;
        if (!stream->syncerStarted) {
            if (pthread_create(&stream->syncer, NULL, syncer, stream) != 0) continue;
            stream->syncerStarted = 1;
        }
        pthread_mutex_lock(&stream->lock);
        stream->requested = 1;
        pthread_cond_signal(&stream->wake);
        pthread_mutex_unlock(&stream->lock);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fenmar_out_floor SOURCE-DIR\n");
        return 2;
    }
    int sourceDirectory = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sourceDirectory < 0) return 2;
    size_t largest = 0;
    for (int s = 0; s < STREAMS; ++s) {
        struct Stream* stream = &streams[s];
        pthread_mutex_init(&stream->lock, NULL);
        pthread_cond_init(&stream->wake, NULL);
        if (map(sourceDirectory, stream) != 0) return 2;
        if (stream->size > largest) largest = stream->size;
        if (!stream->present) continue;
        if (stream->temporary == NULL) {
            stream->fd = STDOUT_FILENO;
        } else {
            stream->fd = open(stream->temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (stream->fd < 0) return 3;
        }
    }
    close(sourceDirectory);

    size_t steps = largest / WRITE_SIZE + 1;
    for (size_t step = 1; step <= steps; ++step) {
        for (int s = 0; s < STREAMS; ++s) {
            struct Stream* stream = &streams[s];
            if (!stream->present) continue;
            size_t upTo = (size_t)((unsigned long long)stream->size * step / steps);
            if (advance(stream, upTo) != 0) return 4;
        }
    }

    for (int s = 0; s < STREAMS; ++s) {
        struct Stream* stream = &streams[s];
        if (!stream->present || stream->temporary == NULL) continue;
        if (stream->syncerStarted) {
            pthread_mutex_lock(&stream->lock);
            stream->stopping = 1;
            pthread_cond_signal(&stream->wake);
            pthread_mutex_unlock(&stream->lock);
            pthread_join(stream->syncer, NULL);
        }
        if (fsync(stream->fd) != 0 || close(stream->fd) != 0) return 5;
    }
    for (int s = 0; s < STREAMS; ++s) {
        struct Stream* stream = &streams[s];
        if (!stream->present || stream->temporary == NULL) continue;
        if (rename(stream->temporary, stream->final) != 0) return 6;
    }
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return 1;
}
