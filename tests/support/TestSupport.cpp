#include "tests/support/TestSupport.h"

#include "app/Cli.h"
#include "platform/AppPaths.h"
#include "util/Cp932.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

TempProgramFolder::TempProgramFolder(bool withData) {
    EXPECT_TRUE(dir_.isValid());
    SetProgramFolder(dir_.path());
    SetProgramBaseName(QStringLiteral("kv500"));
    if (withData) {
        for (const char* name : {"DEFAULT.CFG", "Step1.bmp", "Step2.bmp", "Step3.bmp"}) {
            QString from = QStringLiteral(KV_DATA_DIR "/") + QLatin1String(name);
            if (QFile::exists(from)) QFile::copy(from, file(QLatin1String(name)));
        }
    }
}

TempProgramFolder::~TempProgramFolder() {
    SetProgramFolder(QString());
    SetProgramBaseName(QString());
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray Cp932Lines(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines) out += cp932::Encode(l) + "\r\n";
    return out;
}

CliResult RunCliCaptured(const QStringList& args) {
    CliResult r{0, {}, {}};
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.rc = RunCli(args, out, err);
    return r;
}
