#include "workers.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <thread>

#if defined(Q_OS_LINUX)
#include <sched.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bindery {

unsigned worker_count()
{
#if defined(Q_OS_LINUX)
    // The mask is sized for the machine: a fixed cpu_set_t holds 1024 CPUs, and the call
    // fails on a machine with more.
    for (int cpus = std::max(1024, int(std::thread::hardware_concurrency())); cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool got = sched_getaffinity(0, size, set) == 0;
        const int error = errno;
        const int count = got ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (count > 0)
            return unsigned(count);
        if (got || error != EINVAL)
            break;
    }
#elif defined(Q_OS_WIN)
    // The process's mask covers its processor group, all it runs on unless it asks for more.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1)
            ++count;
        return count;
    }
#endif
    return std::max(1U, std::thread::hardware_concurrency());
}

void bound_allocator_arenas()
{
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    // A MALLOC_ARENA_MAX set by the user is theirs.
    if (qEnvironmentVariableIsSet("MALLOC_ARENA_MAX"))
        return;
    mallopt(M_ARENA_MAX, int(worker_count()) + 1);
#endif
}

}  // namespace bindery
