#pragma once
// Where a layer below the system log sends a caught run-time error. The log installs itself
// (InstallSysLogReporter in serial/mdlLog.h): every program does so at start, the tests through
// their support library. Reporting before that is a programming error and stops the program.
#include "util/AppError.h"

#include <cstdint>
#include <functional>

// Receives the error (its number, description and source) and the line it arose on.
using ErrorReporter = std::function<void(const AppError& error, int32_t line)>;

// Installs the reporter; an empty function uninstalls it.
void SetErrorReporter(ErrorReporter reporter);
// Passes the error to the installed reporter.
void ReportAppError(const AppError& error, int32_t line);
