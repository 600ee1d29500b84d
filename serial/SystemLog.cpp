/*
 * Writes log lines and error entries to files and passes failures on to displays that other code
 * installs. LogLine stamps and encodes a text, and LogFile::Append writes it under the file's own
 * mutex, returning a Failure rather than showing one. ReportError and LogError build the same
 * entry, log it first and then hand it to their displays. If that logging fails, ShowSysLogError
 * tells each distinct failure once and logs nothing itself.
 */
#include "serial/SystemLog.h"

#include "platform/AppPaths.h"
#include "util/Cp932.h"

#include "util/FsPath.h"

#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

std::function<void()> g_showLogMsgHandler;
std::function<void(const QString&)> g_errorEntryHook;
std::function<QDateTime()> g_clock;
std::function<void(const QString&, const QString&)> g_reportDisplay;
std::function<void(const QString&)> g_loggedDisplay;
LogBoxDisplay g_boxDisplay;

// Without an installed display the message is dropped.
void Box(const QString& title, const QString& text, LogBoxIcon icon) {
    if (g_boxDisplay) g_boxDisplay(title, text, icon);
}

// The local time as "yyyy/MM/dd HH:mm" (+ ":ss" with seconds). The time zone is read once:
// localtime_r does not look at it again, where QDateTime would stat /etc/localtime every line.
QString Stamp(bool seconds) {
    // An installed clock bypasses the cache below, so a clock moved within one second still shows.
    if (g_clock) {
        return g_clock().toString(seconds ? QStringLiteral("yyyy/MM/dd HH:mm:ss") : QStringLiteral("yyyy/MM/dd HH:mm"));
    }
    static const bool zoneRead = [] {
        ::tzset();
        return true;
    }();
    (void)zoneRead;
    const time_t now = ::time(nullptr);
    // Lines come in bursts: the stamp of the last second is kept (one per form).
    thread_local time_t lastTime[2] = {-1, -1};
    thread_local QString lastStamp[2];
    // The flag is the index, 0 or 1, so the two forms do not overwrite each other. thread_local
    // spares the cache a lock.
    if (now == lastTime[seconds]) return lastStamp[seconds];
    struct tm t {};
    ::localtime_r(&now, &t);
    char buf[32];
    // struct tm counts years from 1900 and months from 0: 100 and 0 print as 2000/01.
    const int n = seconds ? std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900,
                                          t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
                          : std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d", t.tm_year + 1900,
                                          t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    lastTime[seconds] = now;
    lastStamp[seconds] = QString::fromLatin1(buf, n);
    return lastStamp[seconds];
}

}  // namespace

RunTimeError FileRunTimeError(int err) {
    switch (err) {
    case EACCES: case EPERM: case EROFS: case ETXTBSY:
        return {70, QStringLiteral("書き込みできません。")};
    case ENOENT: case ENOTDIR:
        return {76, QStringLiteral("パスが見つかりません。")};
    case ENOSPC: case EDQUOT: case EFBIG:
        return {61, QStringLiteral("ディスクの空き容量が不足しています。")};
    case EIO:
        return {57, QStringLiteral("デバイス I/O エラーです。")};
    case EMFILE: case ENFILE:
        return {67, QStringLiteral("ファイルが多すぎます。")};
    case ELOOP:
        return {75, QStringLiteral("シンボリックリンクには書き込みません。")};
    case EINVAL: case ENXIO:
        return {75, QStringLiteral("通常のファイルではありません。")};
    default:
        return {75, QStringLiteral("パス名が無効です。")};
    }
}

// Separates causes that FileRunTimeError merges, such as EROFS from EACCES and EFBIG from ENOSPC.
QString WriteFailureReason(int err) {
    switch (err) {
    case EROFS: return QStringLiteral("読み取り専用のファイルシステムです");
    case EACCES: case EPERM: return QStringLiteral("書き込む権限がありません");
    case ENOSPC: case EDQUOT: return QStringLiteral("ディスクの空き容量が不足しています");
    case EFBIG: return QStringLiteral("ファイルが大きすぎます");
    case ENOENT: case ENOTDIR: return QStringLiteral("フォルダーがありません");
    case EISDIR: return QStringLiteral("同じ名前のフォルダーがあります");
    case ELOOP: return QStringLiteral("シンボリックリンクには書き込みません");
    case EINVAL: case ENXIO: return QStringLiteral("通常のファイルではありません");
    case EIO: return QStringLiteral("デバイス I/O エラーです");
    case EMFILE: case ENFILE: return QStringLiteral("開いているファイルが多すぎます");
    default: return QString::fromLocal8Bit(std::strerror(err));
    }
}

// Looks for the real cause of a not-found error by climbing to the nearest folder that exists. For
// /a/b/x.log with /a/b missing and /a on a read-only file system, the first stat fails, the second
// finds /a, and the result is EROFS instead of ENOENT.
int WhyNotMade(const QString& path, int err) {
    if (err != ENOENT && err != ENOTDIR) return err;
    QString folder = path;
    for (int up = 0; up < 64; ++up) {
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) return err;
        folder = slash == 0 ? QStringLiteral("/") : folder.left(slash);
        struct stat st {};
        if (::stat(fspath::ToBytes(folder).constData(), &st) != 0) {
            if (folder == QStringLiteral("/")) return err;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        struct statvfs fs {};
        if (::statvfs(fspath::ToBytes(folder).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return EROFS;
        // Making an entry in a folder takes both write and search permission.
        if (::access(fspath::ToBytes(folder).constData(), W_OK | X_OK) != 0) return errno;
        return err;
    }
    return err;
}

namespace {

std::mutex g_toldMutex;
QSet<QString> g_told;

}  // namespace

// The path is part of the message, so two logs failing alike count as two failures for
// FirstFailureOf.
Failure LogWriteFailure(const QString& path, int err) {
    const RunTimeError rte = FileRunTimeError(err);
    return {FailureKind::File, rte.number,
            path + QStringLiteral(" に記録できません（") + WriteFailureReason(err) + QStringLiteral("）。記録せずに続けます。"),
            QString(), 0, rte.description};
}

// Tests and records under one lock, so of two threads with the same failure only one gets true.
bool FirstFailureOf(const Failure& failure) {
    const QString key = QString::number(failure.number) + QLatin1Char(':') + failure.detail + QLatin1Char(':') + failure.text;
    const std::lock_guard<std::mutex> lock(g_toldMutex);
    if (g_told.contains(key)) return false;
    g_told.insert(key);
    return true;
}

void ClearFailuresTold() {
    const std::lock_guard<std::mutex> lock(g_toldMutex);
    g_told.clear();
}

namespace {

// The LogFile constructor calls this, so the list is complete before a static LogFile is, and is
// destroyed after it; the destructor can still erase itself.
std::vector<LogFile*>& OpenLogs() {
    static std::vector<LogFile*> logs;
    return logs;
}

}  // namespace

LogFile::LogFile(int64_t limit, Full full) : limit_(limit), full_(full) { OpenLogs().push_back(this); }

LogFile::~LogFile() {
    Close();
    std::erase(OpenLogs(), this);
}

void LogFile::Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
}

// The caller holds mutex_. Reopen uses this and not Close, since a std::mutex cannot be locked
// twice by one thread.
void LogFile::CloseLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

// On failure fd_ stays negative and path_ empty, so the next Write tries to open again.
int LogFile::Reopen(const QString& path) {
    CloseLocked();
    fd_ = fspath::OpenAppend(path);
    if (fd_ < 0) return WhyNotMade(path, errno);
    path_ = path;
    return 0;
}

Expected<void> LogFile::Append(const QString& path, const QByteArray& bytes, Look look) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const int err = Write(path, bytes, look)) return LogWriteFailure(path, err);
    return {};
}

int LogFile::Write(const QString& path, const QByteArray& bytes, Look look) {
    const auto now = std::chrono::steady_clock::now();
    // Kept open between lines; opened again for another path or when the file was removed.
    if (fd_ < 0 || path != path_ || look == Look::Always || now - looked_ >= std::chrono::seconds(1)) {
        struct stat st {};
        // A link count of 0 means the open file was deleted; writing on would fill a file nobody
        // can find. After reopening, st is read anew to describe the new file.
        if (fd_ < 0 || path != path_ || ::fstat(fd_, &st) != 0 || st.st_nlink == 0) {
            if (const int err = Reopen(path)) return err;
            if (::fstat(fd_, &st) != 0) return errno;
        }
        size_ = st.st_size;
        looked_ = now;
    }
    // With a limit of 1000, 980 + 20 bytes still fit, while 990 + 20 do not. An empty file takes
    // even an oversized entry, or that entry could never be written; a limit of 0 or less means
    // none.
    if (limit_ > 0 && size_ + bytes.size() > limit_ && size_ > 0) {
        // A stopped log drops the bytes and reports success, so no failure is shown for it.
        if (full_ == Full::Stop) return 0;
        // The full log becomes path.1 (an older one goes) and a new one is begun.
        fspath::Rename(path, path + QStringLiteral(".1"));
        if (const int err = Reopen(path)) return err;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return errno;
        // Read from the file rather than set to 0, so it holds even if the rename did not take
        // place and the old file was opened again.
        size_ = st.st_size;
    }
    const int err = fspath::WriteAll(fd_, bytes);
    if (err == 0) {
        // Keeps the size right between looks without another fstat.
        size_ += bytes.size();
        return 0;
    }
    // A line cut short by a full disk is taken off again: the file keeps whole lines only.
    if (::ftruncate(fd_, size_) != 0) {}
    return err;
}

namespace {

LogFile& SysLogFile() {
    static LogFile log(kSysLogLimit, LogFile::Full::Rotate);
    return log;
}

}  // namespace

void CloseLogFiles() {
    // The objects stay usable: the next Append finds no descriptor and opens its file again.
    for (LogFile* log : OpenLogs()) log->Close();
}

namespace {

QString ErrorEntry(int32_t number, const QString& text, const QString& source, int32_t line) {
    return QString::number(number) + QLatin1Char(':') + text + QLatin1Char('(') +
           Stamp(false) + QLatin1Char(')') + source +
           QLatin1Char('(') + QString::number(line) + QLatin1Char(')');
}

}  // namespace

namespace {

QByteArray LogLine(const QString& text) {
    QString line = Stamp(true) + QLatin1Char(' ') + text;
    // Keeps one entry on one line; a CR LF inside the text becomes two spaces.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray bytes = cp932::Encode(line);
    bytes.append("\r\n", 2);
    return bytes;
}

}  // namespace

Expected<void> AppendSysLogMsg(const QString& text) { return SysLogFile().Append(SysLogPath(), LogLine(text)); }

Expected<void> AppendSysLogMsgs(const QStringList& texts) {
    if (texts.isEmpty()) return {};
    QByteArray bytes;
    for (const QString& text : texts) bytes += LogLine(text);
    // The lines go out as one block, so the limit is tested once and a rotation cannot fall
    // between them.
    return SysLogFile().Append(SysLogPath(), bytes, LogFile::Look::EverySecond);
}

// Must not call ReportError, which logs through WriteSysLogMsg and would come back here while the
// log cannot be written.
void ShowSysLogError(const Failure& failure) {
    if (!FirstFailureOf(failure)) return;
    const QString boxText = QString::number(failure.number) + QLatin1Char(':') + failure.detail +
                            QStringLiteral(" (WriteSysLogMsg)");
    if (g_reportDisplay) {
        g_reportDisplay(failure.text, boxText);
        return;
    }
    Box(QStringLiteral("ｴﾗｰ"), boxText, LogBoxIcon::None);
}

void WriteSysLogMsg(const QString& text) {
    if (const Expected<void> written = AppendSysLogMsg(text); !written) ShowSysLogError(written.failure());
}

// An installed display replaces the box and gets both the plain text and the full entry.
void ReportError(const Failure& failure) {
    const QString entry = ErrorEntry(failure.number, failure.text, failure.source, failure.line);
    WriteSysLogMsg(entry);
    if (g_errorEntryHook) g_errorEntryHook(entry);
    if (g_reportDisplay) {
        g_reportDisplay(failure.text, entry);
        return;
    }
    Box(QStringLiteral("KV52N設定"), entry, LogBoxIcon::Exclamation);
}

void ShowLogBox(const QString& title, const QString& text, LogBoxIcon icon) { Box(title, text, icon); }

LogBoxDisplay SetLogBoxDisplay(LogBoxDisplay display) {
    LogBoxDisplay previous = std::move(g_boxDisplay);
    g_boxDisplay = std::move(display);
    return previous;
}

void SetReportErrorDisplay(std::function<void(const QString& plain, const QString& entry)> display) {
    g_reportDisplay = std::move(display);
}

// Unlike ReportError this opens no box for the failure itself; only a failing log write can still
// bring one.
void LogError(const Failure& failure) {
    const QString entry = ErrorEntry(failure.number, failure.text, failure.source, failure.line);
    WriteSysLogMsg(entry);
    if (g_errorEntryHook) g_errorEntryHook(entry);
    if (g_loggedDisplay) g_loggedDisplay(entry);
}

void SetLoggedErrorDisplay(std::function<void(const QString& entry)> display) { g_loggedDisplay = std::move(display); }

QString SysLogPath() { return UserFile(UserFileKind::State, QStringLiteral("SYSTEM.LOG")); }

void SetErrorEntryHook(std::function<void(const QString&)> hook) { g_errorEntryHook = std::move(hook); }

void SetShowLogMsgHandler(std::function<void()> handler) { g_showLogMsgHandler = std::move(handler); }

void RefreshLogBox() {
    if (g_showLogMsgHandler) g_showLogMsgHandler();
}

bool CheckCodePageAtStart() {
    if (cp932::Available()) return true;
    const QString text = cp932::MissingConverterText();
    // Without the converter the line cannot be CP932; UTF-8 keeps it readable.
    const QString line = Stamp(true) + QLatin1Char(' ') + text;
    (void)SysLogFile().Append(SysLogPath(), line.toUtf8() + "\r\n");  // the box says it either way
    // Shown even when the log could not be written; the false result leaves it to the caller
    // whether to go on.
    Box(QStringLiteral("KV52N設定"), text, LogBoxIcon::Critical);
    return false;
}

void SetLogClock(std::function<QDateTime()> clock) { g_clock = std::move(clock); }
