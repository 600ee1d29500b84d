/*
 * Builds time-stamped CP932 lines and appends them to SYSTEM.LOG, opening and closing the file for
 * each append. A failed append travels back as an errno, which is turned into a run-time-style
 * number and text for the user. An error report is formatted once, then logged, handed to the
 * entry hook and finally shown, through the report display if one is installed and otherwise
 * through the box display. The installed callbacks and the clock are the state shared here, and an
 * empty one is skipped or replaced by a default.
 */
#include "serial/mdlLog.h"

#include "platform/AppPaths.h"
#include "util/Cp932.h"
#include "util/ErrorReport.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::function<void()> g_showLogMsgHandler;
std::function<void(const QString&)> g_errorEntryHook;
std::function<QDateTime()> g_clock;
std::function<void(const QString&, const QString&)> g_reportDisplay;
LogBoxDisplay g_boxDisplay;

void Box(const QString& title, const QString& text, LogBoxIcon icon) {
    if (g_boxDisplay) g_boxDisplay(title, text, icon);
}

// The line stamp, the time inside an error entry and the code-page line all come from here, so one
// installed clock governs all three.
QDateTime Now() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }

}  // namespace

// Errors without a case of their own fall to 75: a folder standing at the log's path makes open()
// fail with EISDIR and ends there.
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
    default:
        return {75, QStringLiteral("パス名が無効です。")};
    }
}

// Returns 0 or the errno of the first failure. With 1000 bytes in the file and a 60-byte line of
// which 20 fit, the next write fails with ENOSPC, the file is cut back to 1000 and ENOSPC is
// returned.
int AppendBytes(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    int err = 0;
    // O_APPEND places the writes by itself; the seek only learns the length to cut back to. It
    // gives -1 on something that cannot seek, and then no cut is tried.
    const off_t start = ::lseek(fd, 0, SEEK_END);
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        // A write of 0 bytes sets no errno and would keep the loop running forever, so it is
        // turned into EIO.
        if (n == 0) {
            err = EIO;
            break;
        }
        p += n;
        left -= n;
    }
    // A line cut short by a full disk is taken off again: the file keeps whole lines only.
    if (err != 0 && start >= 0 && ::ftruncate(fd, start) != 0) {}
    // A close error counts only when nothing failed earlier, so the first cause is the one
    // returned.
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    return err;
}

namespace {

QString ErrorEntry(int32_t number, const QString& text, const QString& source, int32_t line) {
    return QString::number(number) + QLatin1Char(':') + text + QLatin1Char('(') +
           Now().toString(QStringLiteral("yyyy/MM/dd HH:mm")) + QLatin1Char(')') + source +
           QLatin1Char('(') + QString::number(line) + QLatin1Char(')');
}

}  // namespace

namespace {

// Breaks are replaced before the closing CR LF is added; a CR LF inside the text becomes two
// blanks.
QByteArray LogLine(const QString& text) {
    QString line = Now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss ")) + text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray bytes = cp932::Encode(line);
    bytes.append("\r\n", 2);
    return bytes;
}

}  // namespace

int AppendSysLogMsg(const QString& text) { return AppendBytes(SysLogPath(), LogLine(text)); }

// An empty list returns before the file is opened, so it does not create one. The lines share one
// append, so a failure cuts back the whole batch.
int AppendSysLogMsgs(const QStringList& texts) {
    if (texts.isEmpty()) return 0;
    QByteArray bytes;
    for (const QString& text : texts) bytes += LogLine(text);
    return AppendBytes(SysLogPath(), bytes);
}

void ShowSysLogError(int err) {
    const RunTimeError rte = FileRunTimeError(err);
    const QString boxText = QString::number(rte.number) + QLatin1Char(':') + rte.description +
                            QStringLiteral(" (WriteSysLogMsg)");
    if (g_reportDisplay) {
        g_reportDisplay(SysLogPath() + QStringLiteral(" に記録できません（") + rte.description + QStringLiteral("）"), boxText);
        return;
    }
    Box(QStringLiteral("ｴﾗｰ"), boxText, LogBoxIcon::None);
}

void WriteSysLogMsg(const QString& text) {
    const int err = AppendSysLogMsg(text);
    if (err != 0) ShowSysLogError(err);
}

// The entry is logged before it is shown, so a log failure is told ahead of the error itself. The
// report display gets the bare text as well as the entry; the box gets only the entry.
void ReportError(int32_t number, const QString& text, const QString& source, int32_t line) {
    const QString entry = ErrorEntry(number, text, source, line);
    WriteSysLogMsg(entry);
    if (g_errorEntryHook) g_errorEntryHook(entry);
    if (g_reportDisplay) {
        g_reportDisplay(text, entry);
        return;
    }
    Box(QStringLiteral("KV52N設定"), entry, LogBoxIcon::Exclamation);
}

// Handing back the previous display lets a caller put it back later.
LogBoxDisplay SetLogBoxDisplay(LogBoxDisplay display) {
    LogBoxDisplay previous = std::move(g_boxDisplay);
    g_boxDisplay = std::move(display);
    return previous;
}

void SetReportErrorDisplay(std::function<void(const QString& plain, const QString& entry)> display) {
    g_reportDisplay = std::move(display);
}

// Shows nothing for the entry itself, but a failed log write is still told through WriteSysLogMsg.
void LogError(int32_t number, const QString& text, const QString& source, int32_t line) {
    const QString entry = ErrorEntry(number, text, source, line);
    WriteSysLogMsg(entry);
    if (g_errorEntryHook) g_errorEntryHook(entry);
}

QString SysLogPath() { return UserFile(UserFileKind::State, QStringLiteral("SYSTEM.LOG")); }

void SetErrorEntryHook(std::function<void(const QString&)> hook) { g_errorEntryHook = std::move(hook); }

void SetShowLogMsgHandler(std::function<void()> handler) { g_showLogMsgHandler = std::move(handler); }

void G_showLogMsg() {
    if (g_showLogMsgHandler) g_showLogMsgHandler();
}

// The refresh comes after the report, so the handler runs when the entry has already been through
// the log and the hook.
void ReportCaught(const AppError& e, const QString& module, int32_t line) {
    ReportError(e.number(), e.description(), module, line);
    G_showLogMsg();
}

bool CheckCodePageAtStart() {
    if (cp932::Available()) return true;
    const QString text = cp932::MissingConverterText();
    // Without the converter the line cannot be CP932; UTF-8 keeps it readable.
    const QString line = Now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss ")) + text;
    AppendBytes(SysLogPath(), line.toUtf8() + "\r\n");
    Box(QStringLiteral("KV52N設定"), text, LogBoxIcon::Critical);
    return false;
}

void InstallSysLogReporter() {
    SetErrorReporter([](const AppError& e, int32_t line) {
        ReportError(e.number(), e.description(), e.source(), line);
        G_showLogMsg();
    });
}

void SetLogClock(std::function<QDateTime()> clock) { g_clock = std::move(clock); }
