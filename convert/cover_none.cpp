// A book's cover, in a build without Qt's drawing (the Windows build that runs the tests under
// wine): no cover is made, and one asked for is refused.
#include "cover.h"

#include "conversion.h"
#include "error.h"

namespace bindery::convert {

Cover make_cover(const QString&, const Options& options)
{
    if (!options.cover.isEmpty())
        throw Error(options.cover, QStringLiteral("this build of bindery makes no covers"));
    return {};
}

QByteArray draw_cover(const Options&)
{
    return {};
}

bool folder_may_draw(const QString&)
{
    return false;
}

}  // namespace bindery::convert
