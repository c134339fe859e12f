// Large buffers, backed by huge pages where the system offers them.
#pragma once

#include <QByteArray>

namespace bindery {

// An empty array with room for `capacity` bytes. Large ones are backed by huge pages where
// the system offers them: filling a 200 MB buffer page by 4 KB page costs more time in
// page faults than some of the work done on it.
QByteArray reserve_buffer(qsizetype capacity);

}  // namespace bindery
