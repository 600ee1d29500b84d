/*
 * Writes the program's name and version as one line, ignoring arguments.
 */
#include "app/CliCommon.h"
#include "app/Version.h"

int cli::RunVersion(const ParsedArgs&, CliIo& io) {
    io.out << QStringLiteral("kv500cli ") << ProgramVersionString() << Qt::endl;
    return kCliOk;
}
