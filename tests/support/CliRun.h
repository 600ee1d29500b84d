#pragma once
// kv500cli run in the test's own process: its exit code and what it wrote to each stream.
#include "app/Cli.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

struct CliResult {
    int rc;
    QString out;
    QString err;
};

inline CliResult RunCliCaptured(const QStringList& args) {
    CliResult r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.rc = RunCli(args, out, err);
    return r;
}
