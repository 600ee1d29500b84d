/*
 * Holds one process-wide reporter function and hands reported errors to it.
 */
#include "util/ErrorReport.h"

#include <QtGlobal>

namespace {
ErrorReporter& Installed() {
    static ErrorReporter reporter;
    return reporter;
}
}  // namespace

void SetErrorReporter(ErrorReporter reporter) { Installed() = std::move(reporter); }

void ReportAppError(const AppError& error, int32_t line) {
    // qFatal ends the program, so the call below never runs an empty function, which would throw.
    if (!Installed())
        qFatal("An error was reported before the program installed its error reporter "
               "(InstallSysLogReporter): %d %s",
               static_cast<int>(error.number()), qUtf8Printable(error.description()));
    Installed()(error, line);
}
