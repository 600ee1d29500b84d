#include "platform/AppPaths.h"

#include <QFileInfo>

#include <unistd.h>

#include <climits>

namespace {

QString g_folderOverride;
QString g_nameOverride;

QString ExecutablePath() {
    static const QString path = [] {
        char buf[PATH_MAX + 1];
        ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
        if (n <= 0) return QString();
        buf[n] = '\0';
        return QString::fromLocal8Bit(buf, n);
    }();
    return path;
}

}  // namespace

QString ProgramFolder() {
    if (!g_folderOverride.isEmpty()) return g_folderOverride;
    return QFileInfo(ExecutablePath()).absolutePath();
}

QString ProgramBaseName() {
    if (!g_nameOverride.isEmpty()) return g_nameOverride;
    return QFileInfo(ExecutablePath()).completeBaseName();
}

QString ProgramFile(const QString& name) { return ProgramFolder() + QLatin1Char('/') + name; }

QString DefaultCfgPath() { return ProgramFile(QStringLiteral("DEFAULT.CFG")); }

void SetProgramFolder(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    g_folderOverride = f;
}

void SetProgramBaseName(const QString& name) { g_nameOverride = name; }
