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
 * pass -o max_threads=N to allow more of them. It goes into the
 * background once the mount is in place (-f keeps it in front); unmount
 * with fusermount3 -u MOUNT-POINT.
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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

static void roundTrip(void) {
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

static int shareGetattr(const char* path, struct stat* info, struct fuse_file_info* file) {
    (void)file;
    roundTrip();
    return fstatat(sourceFd, relative(path), info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int shareAccess(const char* path, int mode) {
    roundTrip();
    return faccessat(sourceFd, relative(path), mode, 0) == 0 ? 0 : -errno;
}

static int shareReadlink(const char* path, char* buffer, size_t size) {
    roundTrip();
    if (size == 0) return -EINVAL;
    ssize_t length = readlinkat(sourceFd, relative(path), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

static int shareOpendir(const char* path, struct fuse_file_info* file) {
    roundTrip();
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
    roundTrip();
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
    roundTrip();
    if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    int fd = openat(sourceFd, relative(path), O_RDONLY);
    if (fd < 0) return -errno;
    file->fh = (uint64_t)fd;
    return 0;
}

static int shareRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* file) {
    (void)path;
    ssize_t got = pread((int)file->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int shareRelease(const char* path, struct fuse_file_info* file) {
    (void)path;
    close((int)file->fh);
    return 0;
}

static int shareStatfs(const char* path, struct statvfs* info) {
    (void)path;
    roundTrip();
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
