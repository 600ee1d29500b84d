/*
 * Prepares the process for the fuzz targets and reports their findings. FuzzInit does the set-up
 * on its first call, and FuzzFile calls it itself, so a target may start with either. Failed
 * set-up and findings both end in FuzzFail, which does not return.
 */
#include "FuzzSupport.h"

#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "editor/DestinationLists.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "app/CoreToUi.h"
#include "settings/SettingsFile.h"
#include "util/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

class QuietUi : public ConsoleUi {
public:
    MsgAnswer MessageBox(const QString&, const QString&, MsgIcon, MsgButtons buttons, int) override {
        return CautiousAnswer(buttons);
    }
};

}  // namespace

const QString& FuzzInit() {
    static QTemporaryDir* dir = nullptr;
    static QString folder;
    // The pointer doubles as the mark that set-up has begun; later calls only return the folder.
    if (dir) return folder;
    // In memory where possible: the files are written and synced for every input.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    dir = new QTemporaryDir(base + QStringLiteral("/kv500-fuzz-XXXXXX"));
    if (!dir->isValid()) FuzzFail("no temporary folder");
    folder = dir->path();
    if (!QFile::copy(QStringLiteral(KV_DATA_DIR "/DEFAULT.CFG"), folder + QStringLiteral("/DEFAULT.CFG")))
        FuzzFail("DEFAULT.CFG not copied");
    SetProgramFolder(folder);
    SetProgramBaseName(QStringLiteral("kv500"));
    // Static because SetUi gets only its address, which must stay valid after this function
    // returns.
    static QuietUi ui;
    SetUi(&ui);
    ConnectCoreToUi();
    LoadProgramData();
    // Deleting the object removes the folder at normal exit; abort skips atexit handlers, so after
    // FuzzFail the folder stays.
    std::atexit([] { delete dir; });
    return folder;
}

QString FuzzFile(const QString& name, const uint8_t* data, size_t size) {
    const QString path = FuzzInit() + QLatin1Char('/') + name;
    QFile f(path);
    // Truncating keeps a longer earlier input of the same name from leaving its tail; an empty
    // input still gives an empty file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) FuzzFail("cannot write the input file");
    if (size > 0 && f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        FuzzFail("short write of the input file");
    return path;
}

void FuzzFail(const char* what, const QString& detail) {
    std::fprintf(stderr, "FINDING: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

namespace {

QString FieldText(const SettingsFieldRef& ref) {
    if (auto p = std::get_if<int16_t*>(&ref)) return QString::number(**p);
    if (auto p = std::get_if<int32_t*>(&ref)) return QString::number(**p);
    if (auto p = std::get_if<bool*>(&ref)) return IniFile::BoolText(**p);
    // std::get throws for an alternative not tested above, so a new field type needs its own
    // branch.
    return *std::get<QString*>(ref);
}

}  // namespace

QString RecordDifference(const SettingsRecord& a, const SettingsRecord& b) {
    // Copies, because Of yields pointers to non-const fields. Only fields with a settings-file key
    // are compared, so an empty result does not prove the records equal.
    SettingsRecord x = a, y = b;
    QString out;
    for (const SettingsFileKey& k : SettingsFileKeys()) {
        const QString l = FieldText(k.Of(x)), r = FieldText(k.Of(y));
        if (l != r) out += QStringLiteral("\n  %1: %2 | %3").arg(k.key, l, r);
    }
    return out;
}
