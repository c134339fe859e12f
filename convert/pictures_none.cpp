// Pictures, in a build without Qt's drawing (the Windows build that runs the tests under
// wine): every picture is left out, its alt text shown.
#include "pictures.h"

namespace bindery::convert {

FolderPictures::FolderPictures(QString folder) : folder_(std::move(folder)) {}

std::optional<epub::Picture> FolderPictures::operator()(const QString& path)
{
    warnings_ << QStringLiteral("%1: this build of bindery packs no pictures: left out, its alt text shown").arg(path);
    return std::nullopt;
}

}  // namespace bindery::convert
