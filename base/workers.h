// How many threads a conversion works on, and the memory each may reserve.
#pragma once

namespace bindery {

// The threads that share out a book's work: one a CPU this process may run on, those of its
// affinity (taskset, a container's cpuset, a job object), not every CPU of the machine.
// At least 1.
unsigned worker_count();

// Bounds the memory arenas of the C library's allocator to the workers and the thread that
// reads the chapters, where it has them per thread (glibc: 64 MB of address space each,
// as many as eight a CPU of the machine): the same book then needs the same address space
// on a machine of 64 cores as on one of 2. Once, at the program's start, before its
// threads; nothing where the allocator has no such arenas.
void bound_allocator_arenas();

}  // namespace bindery
