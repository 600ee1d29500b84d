#include "platform/AppPaths.h"

#include "util/FsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

#include <climits>
#include <mutex>

namespace {

QString g_folderOverride;
QString g_nameOverride;
std::optional<bool> g_portableOverride;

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
    static const QString folder = QFileInfo(ExecutablePath()).absolutePath();  // asked per log line
    return folder;
}

QString ProgramBaseName() {
    if (!g_nameOverride.isEmpty()) return g_nameOverride;
    return QFileInfo(ExecutablePath()).completeBaseName();
}

QString ProgramFile(const QString& name) { return ProgramFolder() + QLatin1Char('/') + name; }

QString DataFile(const QString& name) {
    const QString beside = ProgramFile(name);
    if (QFileInfo::exists(beside)) return beside;
    const QString shared = QDir::cleanPath(ProgramFolder() + QStringLiteral("/../share/kv500/") + name);
    if (QFileInfo::exists(shared)) return shared;
    return beside;  // missing everywhere: the start-up check names the program's folder
}

bool IsInstalledLayout(const QString& folder) {
    const QString name = QStringLiteral("DEFAULT.CFG");
    return !QFileInfo::exists(folder + QLatin1Char('/') + name) &&
           QFileInfo::exists(folder + QStringLiteral("/../share/kv500/") + name);
}

bool IsPortableFolder() {
    if (g_portableOverride) return *g_portableOverride;
    if (!g_folderOverride.isEmpty()) return true;
    // Decided once: the folder of the program does not change while it runs.
    // An installed program (its data in ../share/kv500/, none beside it) writes to the user's
    // folders even when its own folder is writable, as /usr/local/bin is for root.
    static const bool portable = [] {
        const QString folder = QFileInfo(ExecutablePath()).absolutePath();
        return ::access(QFile::encodeName(folder).constData(), W_OK) == 0 && !IsInstalledLayout(folder);
    }();
    return portable;
}

namespace {

QString XdgFolder(UserFileKind kind) {
    const char* var = kind == UserFileKind::Config ? "XDG_CONFIG_HOME" : "XDG_STATE_HOME";
    QString base = qEnvironmentVariable(var);
    // The base directory specification: relative paths are invalid and ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + (kind == UserFileKind::Config ? QStringLiteral("/.config") : QStringLiteral("/.local/state"));
    }
    return base + QStringLiteral("/kv500");
}

}  // namespace

QString UserFile(UserFileKind kind, const QString& name) {
    if (IsPortableFolder()) return ProgramFile(name);
    const QString folder = XdgFolder(kind);
    // Made once a run, not for every log line.
    static std::mutex mutex;
    static QSet<QString> made;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!made.contains(folder) && QDir().mkpath(folder)) made.insert(folder);
    }
    const QString path = folder + QLatin1Char('/') + name;
    // Preferences kept beside the program before it was installed there are taken over once.
    if (kind == UserFileKind::Config && !fspath::ExistsOrLink(path) && QFileInfo(ProgramFile(name)).isFile()) {
        QByteArray bytes;
        constexpr int64_t kMaxPreferencesBytes = 4 * 1024 * 1024;
        if (fspath::ReadFile(ProgramFile(name), kMaxPreferencesBytes, &bytes) == 0) fspath::ReplaceFile(path, bytes);
    }
    return path;
}

void SetPortableOverride(std::optional<bool> portable) { g_portableOverride = portable; }

QString DefaultCfgPath() { return DataFile(QStringLiteral("DEFAULT.CFG")); }

void SetProgramFolder(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    g_folderOverride = f;
}

void SetProgramBaseName(const QString& name) { g_nameOverride = name; }
