// Pictures, in a build without Qt's drawing (the Windows build that runs the tests under
// wine): every picture is left out, its alt text shown.
#include "pictures.h"

#include "error.h"

namespace bindery::convert {

FolderPictures::FolderPictures(QString folder) : folder_(std::move(folder)) {}

std::optional<epub::Picture> FolderPictures::operator()(const QString& path)
{
    // A path out of the folder, or to nothing, is told of as every build tells of it.
    try {
        refuse_name_with_nul(path);
        file_in_folder(folder_, path, QStringLiteral("a picture"));
    } catch (const Error& e) {
        warnings_ << QStringLiteral("%1: %2: left out, its alt text shown").arg(e.object(), e.reason());
        return std::nullopt;
    }
    warnings_ << QStringLiteral("%1: this build of bindery packs no pictures: left out, its alt text shown").arg(path);
    return std::nullopt;
}

void refuse_name_with_nul(const QString& name)
{
    if (name.contains(QChar(0)))
        throw Error(name, QStringLiteral("no such file in the folder"));
}

}  // namespace bindery::convert
