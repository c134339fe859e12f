// bindery-cli: the command line read, the folder converted or listed, the outcome told.
#pragma once

#include <QStringList>

namespace bindery::cli {

enum ExitCode { success = 0, failure = 1, usage_error = 2 };

// bindery-cli: parses `arguments` (program name first), converts, reports on stdout/stderr.
int run(const QStringList& arguments);

}  // namespace bindery::cli
