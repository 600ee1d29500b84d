#include "settings/RecentFiles.h"

#include "settings/ProgramData.h"
#include "util/IniFile.h"
#include "util/FsPath.h"


namespace {

QString HistorySection() { return QStringLiteral("履歴"); }
QString FileKey(int n) { return QStringLiteral("FILE") + QString::number(n); }

}  // namespace

QStringList LoadRecentFiles() {
    IniFile ini;
    ini.SetPath(PrefFilePath());
    QStringList files;
    if (!ini.Read()) return files;
    for (int n = 0; n < kMaxRecentFiles; ++n) {
        const QString path = ini.GetValue(HistorySection(), FileKey(n), QString());
        if (path.isEmpty()) break;
        files.append(path);
    }
    return files;
}

bool SaveRecentFiles(const QStringList& files) {
    const QString prefPath = PrefFilePath();
    // Under the lock another run's change to the file is read, not lost.
    const fspath::FileLock lock(prefPath);
    if (!lock.ok()) return false;
    IniFile ini;
    ini.SetPath(prefPath);
    if (ini.Read().status == IniRead::Unreadable) return false;
    int n = 0;
    for (const QString& path : files) {
        if (n == kMaxRecentFiles) break;
        if (path.isEmpty() || path.contains(u'\r') || path.contains(u'\n')) continue;  // no line of its own
        if (!ini.SetValue(HistorySection(), FileKey(n), path)) return false;
        ++n;
    }
    // Keys left past the list could otherwise come back once a gap before them is filled.
    for (int k = n; k < kMaxRecentFiles; ++k) ini.Delete(HistorySection(), FileKey(k));
    if (n == 0 && lock.created()) return true;  // no file before, none needed now
    return ini.Save();
}

void AddRecentFile(QStringList& files, const QString& path) {
    if (path.isEmpty()) return;
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kMaxRecentFiles) files.removeLast();
}
