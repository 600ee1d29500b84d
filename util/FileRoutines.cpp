#include "util/FileRoutines.h"

#include <QDateTime>
#include "util/FsPath.h"

bool FileIsPresent(const QString& path) { return FileStamp(path) != -1; }

int32_t FileStamp(const QString& path) {
    if (path.isEmpty()) return -1;
    // A plain path (no wildcard matching), its name's bytes as they are.
    const std::optional<struct stat> info = fspath::Stat(path);
    if (!info || S_ISDIR(info->st_mode)) return -1;
    const QDateTime written = QDateTime::fromSecsSinceEpoch(info->st_mtim.tv_sec).toLocalTime();
    if (!written.isValid()) return -1;
    const QDate d = written.date();
    const QTime t = written.time();
    if (d.year() < 1980 || d.year() > 2107) return -1;
    // DOS date and time (2-second steps) as one count; the largest, for the last second of
    // 2107, stays below 2^31.
    int64_t stamp = d.year() - 1980;
    stamp = stamp * 12 + (d.month() - 1);
    stamp = stamp * 31 + (d.day() - 1);
    stamp = stamp * 24 + t.hour();
    stamp = stamp * 60 + t.minute();
    stamp = stamp * 30 + t.second() / 2;
    return static_cast<int32_t>(stamp);
}

bool IsDigitText(const QString& text) {
    return text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9';
}
