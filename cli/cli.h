// bindery-cli: the command line read, the folder converted or listed, the outcome told.
#pragma once

#include <QStringList>

namespace bindery::cli {

enum ExitCode { success = 0, failure = 1, usage_error = 2 };

// bindery-cli: parses `arguments` (program name first), converts, reports on stdout/stderr.
int run(const QStringList& arguments);

// The FOLDER that run(arguments) converts or lists, as the options leave it (an option's
// value is never one); empty where it reads none, or the command line is not right.
QString folder_to_read(const QStringList& arguments);

}  // namespace bindery::cli
