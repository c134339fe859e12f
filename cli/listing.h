// What --list prints.
#pragma once

#include "conversion.h"
#include "settings.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace bindery::cli {

// The settings in effect, each with where it came from: the default, the folder's settings
// file (and its line), or an option (`from_options`, named as the file names them).
void print_settings(QTextStream& out, const convert::Options& options, const convert::SettingsFile& file,
                    const QStringList& from_options);

// The listing of `report`, then the order the chapters are in and where the identifier came
// from; returns the exit code: failure where a chapter cannot be converted.
int print_listing(QTextStream& out, const convert::FolderReport& report, convert::SortOrder order,
                  const QString& identifier_origin);

}  // namespace bindery::cli
