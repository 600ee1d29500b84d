/*
 * Writes the name and version to the output stream, then reports success.
 */
#include "app/CliCommon.h"
#include "util/Version.h"

int cli::RunVersion(const ParsedArgs&, CliIo& io) {
    io.out << QStringLiteral("kv500cli ") << ProgramVersionString() << Qt::endl;
    return kCliOk;
}
