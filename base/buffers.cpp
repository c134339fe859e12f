// Large buffers, backed by huge pages where the system offers them.
#include "buffers.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace bindery {

QByteArray reserve_buffer(qsizetype capacity)
{
    QByteArray buffer;
    buffer.reserve(capacity);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge_page = 2 << 20;
    if (capacity >= qsizetype(4 * huge_page)) {
        // Advice only: the whole 2 MB pages inside the still untouched allocation.
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
        const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
        const std::uintptr_t last = (begin + std::uintptr_t(capacity)) & ~(huge_page - 1);
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    return buffer;
}

}  // namespace bindery
