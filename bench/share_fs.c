/* A slow pass-through file system, to stand in for a network share:
 *
 *   fenmar_bench_share SOURCE-DIR MOUNT-POINT [--delay-us=N] [--parallel-lookups]
 *                      [FUSE options]
 *
 * mounts SOURCE-DIR at MOUNT-POINT, read-only, and sleeps N microseconds
 * (default 1000) in every metadata call: lookup (a name in a directory),
 * getattr, access, readlink, opendir, the first readdir of a listing,
 * open and statfs. Data reads, the rest of a listing and the closing calls
 * are not delayed. Every answer is given with a validity of 0 (attributes,
 * entries and missing names alike), so the kernel caches nothing and every
 * lookup of every path component reaches this program, as every lookup on
 * a share is a round trip to its server.
 *
 * It is built on libfuse's low-level interface, so that it sees the
 * kernel's requests as they are: a LOOKUP (a name in a directory) and a
 * GETATTR (the attributes of what a name or a descriptor stands for) are
 * told apart, which the path-based interface hides behind one getattr.
 * Nodes are numbered as the names are first looked up and kept for the
 * life of the mount (the kernel's forgets are ignored): the source does
 * not change while the benchmark runs, and its tree is small.
 *
 * Lookups within one directory: by default the kernel is not told that
 * this server takes lookups in one directory side by side, so it sends
 * those that are not in its cache of names (every missing name, every name
 * seen for the first time) one at a time per directory, as a server that
 * serialises them would be used. Lookups that revalidate a cached name go
 * side by side. --parallel-lookups asks for parallel directory operations,
 * and then every lookup goes side by side.
 *
 * It runs multi-threaded, so calls in flight at the same time are served
 * side by side, as a server would; pass -o max_threads=N to allow more of
 * them (libfuse serves 10 at once by default). It goes into the background
 * once the mount is in place (-f keeps it in front); unmount with
 * fusermount3 -u MOUNT-POINT.
 *
 * MOUNT-POINT/.calls, a file of its own that no listing shows, reads as
 * the number of delayed calls served so far, one "NAME COUNT" line per
 * kind of call, then "lookup/directory COUNT" and "getattr/directory
 * COUNT" (those of the lookups and getattrs that answered a directory: a
 * program opening or checking a directory), then "parallel-lookups 0|1"
 * (whether lookups in one directory go side by side);
 * looking it up and reading it are neither delayed nor counted. The
 * difference between two readings is what a program did on the share in
 * between.
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>
#include <linux/fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

struct Settings {
    char* source;
    unsigned delayMicroseconds;
    int parallelLookups;
};

static struct Settings settings = {NULL, 1000, 0};
static int sourceFd = -1;  // the source directory, opened before the mount
static atomic_int parallelGranted;

static const struct fuse_opt optionSpecs[] = {
    {"--delay-us=%u", offsetof(struct Settings, delayMicroseconds), 0},
    {"--parallel-lookups", offsetof(struct Settings, parallelLookups), 1},
    FUSE_OPT_END,
};

/* The delayed calls served, by kind, for MOUNT-POINT/.calls. */
enum Call { LOOKUP, GETATTR, ACCESS, READLINK, OPENDIR, READDIR, OPEN, STATFS, CALL_KINDS };
static const char* const callNames[CALL_KINDS] = {"lookup",  "getattr", "access", "readlink",
                                                  "opendir", "readdir", "open",   "statfs"};
static atomic_ulong callCounts[CALL_KINDS];
/* Of the lookups and getattrs, those that answered a directory. */
static atomic_ulong directoryLookups, directoryGetattrs;

static void roundTrip(enum Call call) {
    atomic_fetch_add_explicit(&callCounts[call], 1, memory_order_relaxed);
    if (settings.delayMicroseconds == 0) return;
    struct timespec pause = {(time_t)(settings.delayMicroseconds / 1000000u),
                             (long)(settings.delayMicroseconds % 1000000u) * 1000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

/* The nodes: node i has the FUSE number i + 1 (the root is 1) and its path
 * relative to the source directory ("." for the root). A hash of the
 * source's inode numbers finds the node of a name looked up again. The
 * node of .calls is CALLS_NODE, outside the table. */
struct Node {
    char* path;
    ino_t inode;
};
static struct Node* nodes;
static size_t nodeCount, nodeCapacity;
static size_t* slots;  // node index + 1, 0 for free
static size_t slotCount;
static pthread_rwlock_t nodeLock = PTHREAD_RWLOCK_INITIALIZER;
#define CALLS_NODE ((fuse_ino_t)UINT64_MAX - 1)
static const char callsName[] = ".calls";

static size_t slotOf(ino_t inode) { return (size_t)((uint64_t)inode * 0x9E3779B97F4A7C15ull >> 20) % slotCount; }

/* The path of a node, copied into `out` (PATH_MAX bytes); 0 if unknown. */
static int nodePath(fuse_ino_t ino, char* out) {
    pthread_rwlock_rdlock(&nodeLock);
    int known = ino >= 1 && ino <= nodeCount;
    if (known) snprintf(out, PATH_MAX, "%s", nodes[ino - 1].path);
    pthread_rwlock_unlock(&nodeLock);
    return known;
}

static int growSlots(void) {
    size_t count = slotCount == 0 ? 4096 : slotCount * 2;
    size_t* fresh = calloc(count, sizeof *fresh);
    if (fresh == NULL) return 0;
    free(slots);
    slots = fresh;
    slotCount = count;
    for (size_t i = 0; i < nodeCount; ++i) {
        size_t s = slotOf(nodes[i].inode);
        while (slots[s] != 0) s = (s + 1) % slotCount;
        slots[s] = i + 1;
    }
    return 1;
}

/* The node of the source's `inode` at `path`, made if new; 0 when out of memory. */
static fuse_ino_t nodeFor(ino_t inode, const char* path) {
    pthread_rwlock_wrlock(&nodeLock);
    fuse_ino_t found = 0;
    if (slotCount == 0 && !growSlots()) goto done;
    for (size_t s = slotOf(inode); slots[s] != 0; s = (s + 1) % slotCount) {
        if (nodes[slots[s] - 1].inode == inode) {
            found = slots[s];
            goto done;
        }
    }
    if (nodeCount == nodeCapacity) {
        size_t capacity = nodeCapacity == 0 ? 1024 : nodeCapacity * 2;
        struct Node* grown = realloc(nodes, capacity * sizeof *grown);
        if (grown == NULL) goto done;
        nodes = grown;
        nodeCapacity = capacity;
    }
    if (2 * (nodeCount + 1) > slotCount && !growSlots()) goto done;
    char* copy = strdup(path);
    if (copy == NULL) goto done;
    nodes[nodeCount].path = copy;
    nodes[nodeCount].inode = inode;
    size_t s = slotOf(inode);
    while (slots[s] != 0) s = (s + 1) % slotCount;
    slots[s] = ++nodeCount;
    found = nodeCount;
done:
    pthread_rwlock_unlock(&nodeLock);
    return found;
}

static void shareInit(void* data, struct fuse_conn_info* connection) {
    (void)data;
    if (settings.parallelLookups && (connection->capable & FUSE_CAP_PARALLEL_DIROPS)) {
        connection->want |= FUSE_CAP_PARALLEL_DIROPS;
        atomic_store(&parallelGranted, 1);
    } else {
        connection->want &= ~(unsigned)FUSE_CAP_PARALLEL_DIROPS;
    }
    /* Plain listings: READDIRPLUS would answer lookups from a listing. */
    connection->want &= ~(unsigned)(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
}

/* The replies to the kernel. Some libfuse releases (3.14 among them) never
 * pass the parallel directory operations they agreed to on to the kernel,
 * so the answer to INIT, the first reply of the session, gets the flag
 * here when it was agreed to in shareInit. */
static int initAnswered;  // replies to INIT come before any other request is read

static ssize_t shareWritev(int fd, struct iovec* iov, int count, void* data) {
    (void)data;
    struct fuse_init_out init;
    if (!initAnswered) {
        initAnswered = 1;
        if (atomic_load(&parallelGranted) && count >= 2 && iov[1].iov_len >= offsetof(struct fuse_init_out, flags) + 4) {
            size_t length = iov[1].iov_len < sizeof init ? iov[1].iov_len : sizeof init;
            memcpy(&init, iov[1].iov_base, length);
            init.flags |= FUSE_PARALLEL_DIROPS;
            iov[1].iov_base = &init;
            iov[1].iov_len = length;
        }
    }
    return writev(fd, iov, count);
}

static ssize_t shareReadRequest(int fd, void* buffer, size_t length, void* data) {
    (void)data;
    return read(fd, buffer, length);
}

static const struct fuse_custom_io shareIo = {.writev = shareWritev, .read = shareReadRequest};

/* The text of .calls: one line per kind of call, then the lookup mode. */
static int callsText(char* buffer, size_t size) {
    int length = 0;
    for (int k = 0; k <= CALL_KINDS + 2; ++k) {
        size_t room = size - (size_t)length;
        int n = k < CALL_KINDS ? snprintf(buffer + length, room, "%s %lu\n", callNames[k],
                                          atomic_load_explicit(&callCounts[k], memory_order_relaxed))
                : k == CALL_KINDS ? snprintf(buffer + length, room, "lookup/directory %lu\n",
                                             atomic_load_explicit(&directoryLookups, memory_order_relaxed))
                : k == CALL_KINDS + 1 ? snprintf(buffer + length, room, "getattr/directory %lu\n",
                                                 atomic_load_explicit(&directoryGetattrs, memory_order_relaxed))
                                      : snprintf(buffer + length, room, "parallel-lookups %d\n",
                                                 atomic_load(&parallelGranted));
        if (n < 0 || (size_t)n >= room) break;
        length += n;
    }
    return length;
}

static void callsAttributes(struct stat* info) {
    memset(info, 0, sizeof *info);
    info->st_ino = (ino_t)CALLS_NODE;
    info->st_mode = S_IFREG | 0444;
    info->st_nlink = 1;
}

static void shareLookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    struct fuse_entry_param entry;
    memset(&entry, 0, sizeof entry);
    if (parent == FUSE_ROOT_ID && strcmp(name, callsName) == 0) {
        entry.ino = CALLS_NODE;
        callsAttributes(&entry.attr);
        fuse_reply_entry(request, &entry);
        return;
    }
    roundTrip(LOOKUP);
    char path[PATH_MAX];
    if (!nodePath(parent, path)) {
        fuse_reply_err(request, ESTALE);
        return;
    }
    size_t length = strlen(path);
    int written = strcmp(path, ".") == 0 ? snprintf(path, sizeof path, "%s", name)
                                         : snprintf(path + length, sizeof path - length, "/%s", name);
    if (written < 0 || (size_t)written >= sizeof path - length) {
        fuse_reply_err(request, ENAMETOOLONG);
        return;
    }
    if (fstatat(sourceFd, path, &entry.attr, AT_SYMLINK_NOFOLLOW) != 0) {
        fuse_reply_err(request, errno);
        return;
    }
    if (S_ISDIR(entry.attr.st_mode)) atomic_fetch_add_explicit(&directoryLookups, 1, memory_order_relaxed);
    entry.ino = nodeFor(entry.attr.st_ino, path);
    if (entry.ino == 0) {
        fuse_reply_err(request, ENOMEM);
        return;
    }
    fuse_reply_entry(request, &entry);
}

static void shareForget(fuse_req_t request, fuse_ino_t ino, uint64_t lookups) {
    (void)ino;
    (void)lookups;
    fuse_reply_none(request);
}

static void shareForgetMulti(fuse_req_t request, size_t count, struct fuse_forget_data* forgets) {
    (void)count;
    (void)forgets;
    fuse_reply_none(request);
}

static void shareGetattr(fuse_req_t request, fuse_ino_t ino, struct fuse_file_info* file) {
    (void)file;
    struct stat info;
    if (ino == CALLS_NODE) {
        callsAttributes(&info);
        fuse_reply_attr(request, &info, 0);
        return;
    }
    roundTrip(GETATTR);
    char path[PATH_MAX];
    if (!nodePath(ino, path)) {
        fuse_reply_err(request, ESTALE);
    } else if (fstatat(sourceFd, path, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        fuse_reply_err(request, errno);
    } else {
        if (S_ISDIR(info.st_mode)) atomic_fetch_add_explicit(&directoryGetattrs, 1, memory_order_relaxed);
        fuse_reply_attr(request, &info, 0);
    }
}

static void shareAccess(fuse_req_t request, fuse_ino_t ino, int mode) {
    if (ino == CALLS_NODE) {
        fuse_reply_err(request, (mode & W_OK) != 0 ? EROFS : 0);
        return;
    }
    roundTrip(ACCESS);
    char path[PATH_MAX];
    if (!nodePath(ino, path)) {
        fuse_reply_err(request, ESTALE);
    } else {
        fuse_reply_err(request, faccessat(sourceFd, path, mode, 0) == 0 ? 0 : errno);
    }
}

static void shareReadlink(fuse_req_t request, fuse_ino_t ino) {
    roundTrip(READLINK);
    char path[PATH_MAX], target[PATH_MAX];
    if (!nodePath(ino, path)) {
        fuse_reply_err(request, ESTALE);
        return;
    }
    ssize_t length = readlinkat(sourceFd, path, target, sizeof target - 1);
    if (length < 0) {
        fuse_reply_err(request, errno);
        return;
    }
    target[length] = '\0';
    fuse_reply_readlink(request, target);
}

/* An open directory: its listing, read on the first readdir at offset 0
 * (the delayed call) and handed out from there in pieces. */
struct Listing {
    int fd;
    char** names;
    ino_t* inodes;
    unsigned char* types;
    size_t count, capacity;
};

static void clearListing(struct Listing* listing) {
    for (size_t i = 0; i < listing->count; ++i) free(listing->names[i]);
    listing->count = 0;
}

static void shareOpendir(fuse_req_t request, fuse_ino_t ino, struct fuse_file_info* file) {
    roundTrip(OPENDIR);
    char path[PATH_MAX];
    if (!nodePath(ino, path)) {
        fuse_reply_err(request, ESTALE);
        return;
    }
    struct Listing* listing = calloc(1, sizeof *listing);
    if (listing == NULL) {
        fuse_reply_err(request, ENOMEM);
        return;
    }
    listing->fd = openat(sourceFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing->fd < 0) {
        int error = errno;
        free(listing);
        fuse_reply_err(request, error);
        return;
    }
    file->fh = (uint64_t)(uintptr_t)listing;
    fuse_reply_open(request, file);
}

/* Reads the whole directory into the listing; an errno value on failure. */
static int readListing(struct Listing* listing) {
    clearListing(listing);
    int fd = dup(listing->fd);
    if (fd < 0) return errno;
    DIR* directory = fdopendir(fd);
    if (directory == NULL) {
        int error = errno;
        close(fd);
        return error;
    }
    rewinddir(directory);
    int error = 0;
    struct dirent* entry;
    while ((entry = readdir(directory)) != NULL) {
        if (listing->count == listing->capacity) {
            size_t capacity = listing->capacity == 0 ? 256 : listing->capacity * 2;
            char** names = realloc(listing->names, capacity * sizeof *names);
            if (names != NULL) listing->names = names;
            ino_t* inodes = realloc(listing->inodes, capacity * sizeof *inodes);
            if (inodes != NULL) listing->inodes = inodes;
            unsigned char* types = realloc(listing->types, capacity);
            if (types != NULL) listing->types = types;
            if (names == NULL || inodes == NULL || types == NULL) {
                error = ENOMEM;
                break;
            }
            listing->capacity = capacity;
        }
        char* name = strdup(entry->d_name);
        if (name == NULL) {
            error = ENOMEM;
            break;
        }
        listing->names[listing->count] = name;
        listing->inodes[listing->count] = entry->d_ino;
        listing->types[listing->count] = entry->d_type;
        ++listing->count;
    }
    closedir(directory);
    return error;
}

static void shareReaddir(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset,
                         struct fuse_file_info* file) {
    (void)ino;
    struct Listing* listing = (struct Listing*)(uintptr_t)file->fh;
    if (offset == 0) {
        roundTrip(READDIR);
        int error = readListing(listing);
        if (error != 0) {
            fuse_reply_err(request, error);
            return;
        }
    }
    char* buffer = malloc(size);
    if (buffer == NULL) {
        fuse_reply_err(request, ENOMEM);
        return;
    }
    size_t used = 0;
    for (size_t i = (size_t)offset; i < listing->count; ++i) {
        struct stat info;
        memset(&info, 0, sizeof info);
        info.st_ino = listing->inodes[i];
        info.st_mode = (mode_t)DTTOIF(listing->types[i]);
        size_t need = fuse_add_direntry(request, buffer + used, size - used, listing->names[i], &info, (off_t)(i + 1));
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(request, buffer, used);
    free(buffer);
}

static void shareReleasedir(fuse_req_t request, fuse_ino_t ino, struct fuse_file_info* file) {
    (void)ino;
    struct Listing* listing = (struct Listing*)(uintptr_t)file->fh;
    clearListing(listing);
    free(listing->names);
    free(listing->inodes);
    free(listing->types);
    close(listing->fd);
    free(listing);
    fuse_reply_err(request, 0);
}

static void shareOpen(fuse_req_t request, fuse_ino_t ino, struct fuse_file_info* file) {
    if (ino == CALLS_NODE) {
        /* Its size reads as 0: direct I/O makes the kernel read it anyway. */
        if ((file->flags & O_ACCMODE) != O_RDONLY) {
            fuse_reply_err(request, EROFS);
            return;
        }
        file->direct_io = 1;
        file->fh = (uint64_t)-1;
        fuse_reply_open(request, file);
        return;
    }
    roundTrip(OPEN);
    char path[PATH_MAX];
    if ((file->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(request, EROFS);
        return;
    }
    if (!nodePath(ino, path)) {
        fuse_reply_err(request, ESTALE);
        return;
    }
    int fd = openat(sourceFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fuse_reply_err(request, errno);
        return;
    }
    file->fh = (uint64_t)fd;
    fuse_reply_open(request, file);
}

static void shareRead(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, struct fuse_file_info* file) {
    (void)ino;
    if (file->fh == (uint64_t)-1) {
        char text[512];
        int length = callsText(text, sizeof text);
        if (offset >= length) {
            fuse_reply_buf(request, NULL, 0);
            return;
        }
        size_t rest = (size_t)(length - offset);
        fuse_reply_buf(request, text + offset, rest < size ? rest : size);
        return;
    }
    char* buffer = malloc(size == 0 ? 1 : size);
    if (buffer == NULL) {
        fuse_reply_err(request, ENOMEM);
        return;
    }
    ssize_t got = pread((int)file->fh, buffer, size, offset);
    if (got < 0) {
        fuse_reply_err(request, errno);
    } else {
        fuse_reply_buf(request, buffer, (size_t)got);
    }
    free(buffer);
}

static void shareRelease(fuse_req_t request, fuse_ino_t ino, struct fuse_file_info* file) {
    (void)ino;
    if (file->fh != (uint64_t)-1) close((int)file->fh);
    fuse_reply_err(request, 0);
}

static void shareStatfs(fuse_req_t request, fuse_ino_t ino) {
    (void)ino;
    roundTrip(STATFS);
    struct statvfs info;
    if (fstatvfs(sourceFd, &info) != 0) {
        fuse_reply_err(request, errno);
    } else {
        fuse_reply_statfs(request, &info);
    }
}

static const struct fuse_lowlevel_ops operations = {
    .init = shareInit,
    .lookup = shareLookup,
    .forget = shareForget,
    .forget_multi = shareForgetMulti,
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
    struct fuse_cmdline_opts command;
    if (settings.source == NULL || fuse_parse_cmdline(&arguments, &command) != 0 || command.mountpoint == NULL) {
        fprintf(stderr, "usage: fenmar_bench_share SOURCE-DIR MOUNT-POINT [--delay-us=N] [--parallel-lookups] "
                        "[FUSE options]\n");
        return 2;
    }
    sourceFd = open(settings.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat root;
    if (sourceFd < 0 || fstat(sourceFd, &root) != 0 || nodeFor(root.st_ino, ".") != FUSE_ROOT_ID) {
        fprintf(stderr, "fenmar_bench_share: cannot open %s: %s\n", settings.source, strerror(errno));
        return 2;
    }
    /* Read-only; other users (the benchmark may run as another user than
     * the one that mounts) may look in. */
    if (fuse_opt_add_arg(&arguments, "-oro") != 0) return 2;
    if (getuid() == 0 && fuse_opt_add_arg(&arguments, "-oallow_other") != 0) return 2;
    struct fuse_session* session = fuse_session_new(&arguments, &operations, sizeof operations, NULL);
    if (session == NULL) return 2;
    int code = 2;
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, command.mountpoint) == 0) {
            if (fuse_session_custom_io(session, &shareIo, fuse_session_fd(session)) != 0) {
                fprintf(stderr, "fenmar_bench_share: cannot take the session's replies over\n");
                fuse_session_unmount(session);
                fuse_remove_signal_handlers(session);
                fuse_session_destroy(session);
                return 2;
            }
            fuse_daemonize(command.foreground);
            struct fuse_loop_config* loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(loop, command.max_threads);
            fuse_loop_cfg_set_clone_fd(loop, (unsigned)command.clone_fd);
            fuse_loop_cfg_set_idle_threads(loop, command.max_idle_threads);
            code = fuse_session_loop_mt(session, loop) == 0 ? 0 : 1;
            fuse_loop_cfg_destroy(loop);
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    fuse_opt_free_args(&arguments);
    free(command.mountpoint);
    close(sourceFd);
    free(settings.source);
    return code;
}
