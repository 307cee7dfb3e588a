/* A slow pass-through file system, to stand in for a network share:
 *
 *   fenmar_bench_share SOURCE-DIR MOUNT-POINT [--delay-us=N] [FUSE options]
 *
 * mounts SOURCE-DIR at MOUNT-POINT, read-only, and sleeps N microseconds
 * (default 1000) in every metadata call: getattr (which also serves every
 * name lookup), access, readlink, opendir, readdir, open and statfs. Data
 * reads and the closing calls are not delayed. The kernel's attribute,
 * entry and negative-entry caches are switched off, so every lookup of
 * every path component reaches this program, as every lookup on a share
 * is a round trip to its server.
 *
 * It runs multi-threaded (libfuse's default), so lookups that are in
 * flight at the same time are served side by side, as a server would;
 * pass -o max_threads=N to allow more of them (libfuse serves 10 at once
 * by default). It goes into the background once the mount is in place
 * (-f keeps it in front); unmount with fusermount3 -u MOUNT-POINT.
 *
 * MOUNT-POINT/.calls, a file of its own that no listing shows, reads as
 * the number of delayed calls served so far, one "NAME COUNT" line per
 * kind of call; reading it is neither delayed nor counted. The difference
 * between two readings is what a program did on the share in between.
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

struct Settings {
    char* source;
    unsigned delayMicroseconds;
};

static struct Settings settings = {NULL, 1000};
static int sourceFd = -1;  // the source directory, opened before the mount

static const struct fuse_opt optionSpecs[] = {
    {"--delay-us=%u", offsetof(struct Settings, delayMicroseconds), 0},
    FUSE_OPT_END,
};

/* The delayed calls served, by kind, for MOUNT-POINT/.calls. */
enum Call { GETATTR, ACCESS, READLINK, OPENDIR, READDIR, OPEN, STATFS, CALL_KINDS };
static const char* const callNames[CALL_KINDS] = {"getattr", "access", "readlink", "opendir",
                                                  "readdir", "open",   "statfs"};
static atomic_ulong callCounts[CALL_KINDS];

static const char callsPath[] = "/.calls";

static void roundTrip(enum Call call) {
    atomic_fetch_add_explicit(&callCounts[call], 1, memory_order_relaxed);
    if (settings.delayMicroseconds == 0) return;
    struct timespec pause = {(time_t)(settings.delayMicroseconds / 1000000u),
                             (long)(settings.delayMicroseconds % 1000000u) * 1000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

/* FUSE paths start with '/'; relative to the source directory they are
 * the rest, or "." for the root. */
static const char* relative(const char* path) {
    while (*path == '/') ++path;
    return *path == '\0' ? "." : path;
}

static void* shareInit(struct fuse_conn_info* connection, struct fuse_config* config) {
    (void)connection;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    return NULL;
}

/* The text of .calls: one line per kind of call. */
static int callsText(char* buffer, size_t size) {
    int length = 0;
    for (int k = 0; k < CALL_KINDS; ++k) {
        int n = snprintf(buffer + length, size - (size_t)length, "%s %lu\n", callNames[k],
                         atomic_load_explicit(&callCounts[k], memory_order_relaxed));
        if (n < 0 || (size_t)n >= size - (size_t)length) break;
        length += n;
    }
    return length;
}

static int shareGetattr(const char* path, struct stat* info, struct fuse_file_info* file) {
    (void)file;
    if (strcmp(path, callsPath) == 0) {
        memset(info, 0, sizeof *info);
        info->st_mode = S_IFREG | 0444;
        info->st_nlink = 1;
        return 0;
    }
    roundTrip(GETATTR);
    return fstatat(sourceFd, relative(path), info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int shareAccess(const char* path, int mode) {
    roundTrip(ACCESS);
    return faccessat(sourceFd, relative(path), mode, 0) == 0 ? 0 : -errno;
}

static int shareReadlink(const char* path, char* buffer, size_t size) {
    roundTrip(READLINK);
    if (size == 0) return -EINVAL;
    ssize_t length = readlinkat(sourceFd, relative(path), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

static int shareOpendir(const char* path, struct fuse_file_info* file) {
    roundTrip(OPENDIR);
    int fd = openat(sourceFd, relative(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* directory = fdopendir(fd);
    if (directory == NULL) {
        int error = errno;
        close(fd);
        return -error;
    }
    file->fh = (uint64_t)(uintptr_t)directory;
    return 0;
}

/* The whole directory in one call, without offsets: libfuse buffers it
 * and hands it to the kernel in pieces. */
static int shareReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* file, enum fuse_readdir_flags flags) {
    (void)path;
    (void)offset;
    (void)flags;
    roundTrip(READDIR);
    DIR* directory = (DIR*)(uintptr_t)file->fh;
    rewinddir(directory);
    struct dirent* entry;
    while ((entry = readdir(directory)) != NULL) {
        struct stat info;
        memset(&info, 0, sizeof info);
        info.st_ino = entry->d_ino;
        info.st_mode = (mode_t)DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &info, 0, (enum fuse_fill_dir_flags)0) != 0) break;
    }
    return 0;
}

static int shareReleasedir(const char* path, struct fuse_file_info* file) {
    (void)path;
    closedir((DIR*)(uintptr_t)file->fh);
    return 0;
}

static int shareOpen(const char* path, struct fuse_file_info* file) {
    if (strcmp(path, callsPath) == 0) {
        /* Its size reads as 0: direct I/O makes the kernel read it anyway. */
        if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
        file->direct_io = 1;
        file->fh = (uint64_t)-1;
        return 0;
    }
    roundTrip(OPEN);
    if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    int fd = openat(sourceFd, relative(path), O_RDONLY);
    if (fd < 0) return -errno;
    file->fh = (uint64_t)fd;
    return 0;
}

static int shareRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* file) {
    (void)path;
    if (file->fh == (uint64_t)-1) {
        char text[512];
        int length = callsText(text, sizeof text);
        if (offset >= length) return 0;
        size_t rest = (size_t)(length - offset);
        if (rest > size) rest = size;
        memcpy(buffer, text + offset, rest);
        return (int)rest;
    }
    ssize_t got = pread((int)file->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int shareRelease(const char* path, struct fuse_file_info* file) {
    (void)path;
    if (file->fh != (uint64_t)-1) close((int)file->fh);
    return 0;
}

static int shareStatfs(const char* path, struct statvfs* info) {
    (void)path;
    roundTrip(STATFS);
    return fstatvfs(sourceFd, info) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .init = shareInit,
    .getattr = shareGetattr,
    .access = shareAccess,
    .readlink = shareReadlink,
    .opendir = shareOpendir,
    .readdir = shareReaddir,
    .releasedir = shareReleasedir,
    .open = shareOpen,
    .read = shareRead,
    .release = shareRelease,
    .statfs = shareStatfs,
};

/* The first argument that is not an option is the source directory; the
 * next one (the mount point) goes on to libfuse. */
static int takeSource(void* data, const char* argument, int key, struct fuse_args* arguments) {
    (void)data;
    (void)arguments;
    if (key == FUSE_OPT_KEY_NONOPT && settings.source == NULL) {
        settings.source = strdup(argument);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    struct fuse_args arguments = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&arguments, &settings, optionSpecs, takeSource) != 0) return 2;
    if (settings.source == NULL) {
        fprintf(stderr, "usage: fenmar_bench_share SOURCE-DIR MOUNT-POINT [--delay-us=N] [FUSE options]\n");
        return 2;
    }
    sourceFd = open(settings.source, O_RDONLY | O_DIRECTORY);
    if (sourceFd < 0) {
        fprintf(stderr, "fenmar_bench_share: cannot open %s: %s\n", settings.source, strerror(errno));
        return 2;
    }
    /* Read-only; other users (the benchmark may run as another user than
     * the one that mounts) may look in. */
    if (fuse_opt_add_arg(&arguments, "-oro") != 0) return 2;
    if (getuid() == 0 && fuse_opt_add_arg(&arguments, "-oallow_other") != 0) return 2;
    int code = fuse_main(arguments.argc, arguments.argv, &operations, NULL);
    fuse_opt_free_args(&arguments);
    close(sourceFd);
    free(settings.source);
    return code;
}
