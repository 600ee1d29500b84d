#pragma once
// Shared helpers for the tests: a temporary program folder, files written byte for byte.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <ostream>

struct SettingsRecord;

// A fresh temporary folder installed as the program's folder for the life of the object,
// with DEFAULT.CFG and the step pictures copied in when withData is true.
// With data: the shipped data files, DEFAULT.CFG read as the program data of the run.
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

// The image of record as the transfer builds it: the end offset; a fault goes to the installed
// error reporter (0, or above kImageMaxLength when too large).
int16_t BuildReported(const SettingsRecord& record, QByteArray& image);
// The decode as the transfer does it into record: 0, or -1 with the fault reported.
int16_t DecodeReported(const QByteArray& image, SettingsRecord& record);
// The settings file at path as the main window opens it for deviceType: 0, or -1 with record
// unchanged.
int16_t LoadReported(const QString& path, int16_t deviceType, SettingsRecord& record);

// One kv500cli run in this process: exit code, standard output and error as text.
struct CliRun {
    int rc = 0;
    QString out;
    QString err;
};
CliRun RunCliCaptured(const QStringList& args);

// kv500cli and DEFAULT.CFG copied into a folder of their own: the program's folder, where it
// keeps its preferences and logs, for runs of kv500cli as its own process.
class CliFolder {
public:
    CliFolder();
    QString file(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    QString exe() const { return file(QStringLiteral("kv500cli")); }
    // One run of that kv500cli as its own process, its standard input empty (rc -1 when it did
    // not end normally in ms).
    CliRun Run(const QStringList& args, int ms = 25000) const;

private:
    QTemporaryDir dir_;
};

// The same for a user outside the devices' groups: kv500cli, DEFAULT.CFG and the step pictures in
// a folder every user may enter and write to, each run as the user nobody (through setpriv) with
// that folder as its home. Needs root, setpriv, the user nobody and the group dialout:
// SkipReason() says which is missing, empty when the runs can be made.
class NobodyCliFolder {
public:
    static QString SkipReason();
    NobodyCliFolder();
    QString file(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // rc -1 when the run did not end in ms.
    CliRun Run(const QStringList& args, int ms = 20000) const;
    unsigned uid = 0;       // nobody's
    unsigned gid = 0;
    unsigned dialout = 0;   // the group that may use the serial devices

private:
    QTemporaryDir dir_;
};

class QProcess;
// Starts kv500-devsim with options in process; the path of its terminal (its first output line),
// empty when it did not start.
QString StartDevSim(QProcess& process, const QStringList& options);

// GoogleTest prints a QString in its messages as its UTF-8 text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
