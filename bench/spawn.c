/* Runs one program and prints its wall time and peak resident memory:
 *
 *   fenmar_bench_spawn WORKDIR CONSOLE-FILE PROGRAM ARG...
 *
 * prints "WALL-NANOSECONDS PEAK-RSS-KIB EXIT-CODE". The program runs in
 * WORKDIR with its standard output sent to CONSOLE-FILE (truncated).
 *
 * Linux keeps a process's peak RSS across execve and counts the image it
 * replaced, so a program started straight from a large parent would be
 * charged with the parent's memory. This launcher is linked statically
 * and tiny, and forks afresh for every run, so the figure is the
 * program's own.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: fenmar_bench_spawn WORKDIR CONSOLE-FILE PROGRAM ARG...\n");
        return 2;
    }
    struct timespec start, stop;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        if (chdir(argv[1]) != 0) _exit(127);
        int console = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (console < 0 || dup2(console, 1) < 0) _exit(127);
        close(console);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return 2;
    clock_gettime(CLOCK_MONOTONIC, &stop);
    long long nanoseconds = (long long)(stop.tv_sec - start.tv_sec) * 1000000000LL + (stop.tv_nsec - start.tv_nsec);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    printf("%lld %ld %d\n", nanoseconds, usage.ru_maxrss, code);
    return 0;
}
