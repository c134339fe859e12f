// Runs a command once, its output sent to /dev/null, and prints "wall cpu rss": wall seconds
// from just before it is started to just after it is reaped, the CPU seconds (user and
// system) of it and the children it waited for, and the peak resident memory in KB of the
// largest of them, as GNU time(1) gives them.
//   bindery-timed COMMAND [ARG...]
// The benchmark used to read the clock with date(1) around GNU time(1): two more programs
// started per run, about 18 ms on this machine, counted into every row alike, which made the
// ratio of a run of a few tens of milliseconds to another say more about the harness than
// about either run.
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bindery-timed COMMAND [ARG...]\n");
        return 2;
    }
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("bindery-timed: fork");
        return 2;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[1], argv + 1);
        std::perror("bindery-timed: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("bindery-timed: wait");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.4f %.3f %ld\n", wall, cpu, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bindery-timed: %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
