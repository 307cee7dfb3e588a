/* The two baselines Fenmar is measured against, from one source.
 *
 * Lookup floor (built without FLOOR_WITH_IO): reads fenmar.cfg and does
 * nothing but one stat per file entry, with Fenmar's rules for the
 * directory prefix (argument, path-change lines) and for '#' templates.
 *
 * I/O floor (built with FLOOR_WITH_IO): the lookup floor plus the same
 * number of console lines, new-list lines and report lines, written
 * through large stdio buffers, then flush, fsync, close and the two
 * renames (and the directory sync), as a run of Fenmar does.
 *
 * Both skip everything a real run must also get right (wildcards, long
 * lines, Ctrl-Z, every error path), so they are floors, not rivals.
 *
 * Usage: run in the directory of fenmar.cfg, with the base directory as
 * the only argument.
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define READ_CHUNK (64 * 1024)
#define OUT_BUFFER (1 << 20)

static char prefix[4096];
static size_t prefixLength;
static char base[4096];
static size_t baseLength;

static void setDirectory(char* out, size_t* outLength, const char* text, size_t length) {
    if (length + 2 > 4096) length = 4094;
    memcpy(out, text, length);
    if (length == 0 || out[length - 1] != '/') out[length++] = '/';
    out[length] = '\0';
    *outLength = length;
}

#ifdef FLOOR_WITH_IO
static FILE* newList;
static FILE* report;
static char consoleBuffer[OUT_BUFFER];
static char newListBuffer[OUT_BUFFER];
static char reportBuffer[OUT_BUFFER];

static char* putText(char* at, const char* text, size_t length) {
    memcpy(at, text, length);
    return at + length;
}

static char* putUnsigned(char* at, unsigned long long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *at++ = digits[--n];
    return at;
}

static char* putSigned(char* at, long long value) {
    if (value < 0) {
        *at++ = '-';
        return putUnsigned(at, 0ULL - (unsigned long long)value);
    }
    return putUnsigned(at, (unsigned long long)value);
}

static const char blanks[] = "                              ";
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: floor BASE-DIRECTORY\n");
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

#ifdef FLOOR_WITH_IO
    newList = fopen("fenmar.tmp", "wb");
    report = fopen("fmreport.tmp", "wb");
    if (newList == NULL || report == NULL) return 3;
    setvbuf(stdout, consoleBuffer, _IOFBF, sizeof consoleBuffer);
    setvbuf(newList, newListBuffer, _IOFBF, sizeof newListBuffer);
    setvbuf(report, reportBuffer, _IOFBF, sizeof reportBuffer);
    char timeText[48];
    snprintf(timeText, sizeof timeText, "%02dh %02dm %02ds", local.tm_hour, local.tm_min, local.tm_sec);
    fputs("\nFloor v1.0 - the I/O floor of the benchmark\n\n", stdout);
    printf("current date is %s\n", date);
    fflush(stdout);
    printf("current time is %s\n", timeText);
    fflush(stdout);
    fprintf(report, "MRV Fenmar Report for %s at %s\r\n\r\n", date, timeText);
#endif

    static char chunk[READ_CHUNK];
    static char line[8192];
    size_t lineLength = 0;
    int stampSlotOpen = 1;
    int missing = 0;
    for (;;) {
        ssize_t got = read(list, chunk, sizeof chunk);
        if (got <= 0) break;
        const char* at = chunk;
        const char* end = chunk + got;
        while (at < end) {
            const char* feed = memchr(at, '\n', (size_t)(end - at));
            size_t span = (size_t)((feed ? feed : end) - at);
            size_t room = sizeof line - 2 - lineLength;
            size_t taken = span < room ? span : room;
            memcpy(line + lineLength, at, taken);
            lineLength += taken;
            if (feed == NULL) break;
            at = feed + 1;
            if (lineLength > 0 && line[lineLength - 1] == '\r') --lineLength;
            line[lineLength] = '\0';
            size_t length = lineLength;
            lineLength = 0;

#ifdef FLOOR_WITH_IO
            /* Every line goes back into the new list. */
            line[length] = '\r';
            line[length + 1] = '\n';
            fwrite(line, 1, length + 2, newList);
            line[length] = '\0';
#endif
            if (length >= 5 && strncasecmp(line, "PATH=", 5) == 0) {
                const char* path = line + 5;
                while (*path == ' ' || *path == '"') ++path;
                size_t pathLength = strlen(path);
                if (pathLength >= 2 && pathLength <= 244) {
                    setDirectory(prefix, &prefixLength, path, pathLength);
                } else {
                    memcpy(prefix, base, baseLength + 1);
                    prefixLength = baseLength;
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
            char* rest = wordEnd;
            long counter = -1;
            unsigned long recorded = 0;
            if (*rest != '\0') counter = strtol(rest, &rest, 10);
            if (*rest != '\0') recorded = strtoul(rest, NULL, 10);
            *wordEnd = '\0';

            /* The full path: prefix, then the name with its first '#' as the date. */
            char full[8192];
            size_t nameLength = (size_t)(wordEnd - word);
            memcpy(full, prefix, prefixLength);
            char* mark = memchr(word, '#', nameLength);
            char* expanded = full + prefixLength;
            size_t expandedLength;
            if (mark == NULL) {
                memcpy(expanded, word, nameLength + 1);
                expandedLength = nameLength;
            } else {
                size_t before = (size_t)(mark - word);
                memcpy(expanded, word, before);
                memcpy(expanded + before, date, 10);
                memcpy(expanded + before + 10, mark + 1, nameLength - before);
                expandedLength = nameLength + 9;
            }
            struct stat info;
            int found = stat(full, &info) == 0;
            if (!found) missing = 1;
#ifdef FLOOR_WITH_IO
            char text[16384];
            char* out = putText(text, "Looking for ", 12);
            out = putText(out, full, prefixLength + expandedLength);
            out = found ? putText(out, "... FOUND.\n", 11) : putText(out, "... NOT FOUND.\n", 15);
            fwrite(text, 1, (size_t)(out - text), stdout);

            out = putText(text, expanded, expandedLength);
            if (expandedLength < 30) out = putText(out, blanks, 30 - expandedLength);
            if (found) {
                unsigned long long size = (unsigned long long)info.st_size;
                out = putText(out, " \tFilesize = ", 13);
                out = putUnsigned(out, size);
                out = putText(out, "     ", 5);
                out = putText(out, " \tChange = ", 11);
                out = putSigned(out, (long long)size - (long long)recorded);
            } else {
                out = putText(out, " \t***LOGS MISSING ", 18);
                out = putUnsigned(out, (unsigned long long)(counter < 0 ? -counter : counter) + 1);
                out = putText(out, " day(s)***", 10);
            }
            out = putText(out, "\r\n", 2);
            fwrite(text, 1, (size_t)(out - text), report);
#else
            (void)counter;
            (void)recorded;
            (void)expandedLength;
#endif
        }
    }
    close(list);

#ifdef FLOOR_WITH_IO
    fflush(stdout);
    int sound = fflush(newList) == 0 && fsync(fileno(newList)) == 0 && fclose(newList) == 0;
    sound = fflush(report) == 0 && fsync(fileno(report)) == 0 && fclose(report) == 0 && sound;
    if (!sound || rename("fenmar.tmp", "fenmar.cfg") != 0) return 5;
    if (rename("fmreport.tmp", "fmreport.txt") != 0) return 6;
    int directory = open(".", O_RDONLY);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
#endif
    return missing;
}
