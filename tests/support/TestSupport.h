#pragma once
// Shared helpers for the tests: a temporary program folder, files written byte for byte.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

// A fresh temporary folder installed as the program's folder for the life of the object,
// with DEFAULT.CFG and the step pictures copied in when withData is true.
class TempProgramFolder {
public:
    explicit TempProgramFolder(bool withData = true);
    ~TempProgramFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }

private:
    QTemporaryDir dir_;
};

// Whole-file helpers.
QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);
// UTF-8 lines joined with CR LF (a CR LF after the last one too), encoded as CP932.
QByteArray Cp932Lines(const QStringList& lines);

// kv500cli run in this process: its exit status and what it printed.
struct CliResult {
    int rc;
    QString out;
    QString err;
};
CliResult RunCliCaptured(const QStringList& args);

// GoogleTest prints a QString in its messages as its UTF-8 text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
