#pragma once

#include <QByteArray>

namespace bindery {

// An empty array with room for `capacity` bytes. Large ones are backed by huge pages where
// the system offers them: filling a 200 MB buffer page by 4 KB page costs more time in
// page faults than some of the work done on it.
QByteArray reserve_buffer(qsizetype capacity);

// Set once, at the start of a program that converts: the C library keeps the top of its heap
// instead of giving it back to the system whenever 128 KB there are free. Reading a folder
// of small files gives back and takes again the same megabytes thousands of times, and each
// page taken again is a page fault (about 11 us on the virtual machine of the benchmark): a
// folder of 20,000 files ran 4 % faster, 2,000 files of 50 KB 2.6 %, and both held less
// memory at their peak, as large buffers are then always given back when freed.
void keep_heap_top();

}  // namespace bindery
