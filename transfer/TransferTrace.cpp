/*
 * Turns transfer events into text lines for the installed view and for the log, which is a sink
 * function when one is set and a CP932 file otherwise. The ShowTrace functions build a line, give
 * it to the view and pass it to AddLogMessage, which asks CurrentTransferLogPath where to write.
 * That path follows g_held, the lock taken by clearComuniStatus, so clearComuniStatus has to run
 * before a transfer's first line. A separate list with a mutex of its own keeps recent log lines
 * for display.
 */
#include "transfer/TransferTrace.h"

#include "platform/AppPaths.h"
#include "serial/SystemLog.h"
#include "util/Cp932.h"
#include "util/FsPath.h"
#include "util/ShownText.h"

#include <QFileInfo>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <sys/file.h>
#include <unistd.h>
#include <mutex>

namespace {

TraceView* g_view = nullptr;
QStringList g_recorded;
std::mutex g_recordedLock;  // error entries may come from a transfer's worker thread
constexpr int kMaxRecorded = 200;
std::function<void(const QString&)> g_logSink;
std::function<void(const Failure&)> g_logReporter;

LogFile& TransferLog() {
    static LogFile log(kTransferLogLimit, LogFile::Full::Stop);
    return log;
}

// The log this process holds locked (flock on a descriptor of its own) and writes.
struct HeldLog {
    QString path;
    int fd = -1;
};
// fd is 0 or more just while path names the file this process has locked. Otherwise both are at
// their defaults, and the empty path makes clearComuniStatus try the main log.
HeldLog g_held;

// Opens path and takes its lock without waiting: the descriptor, -1 when it is held elsewhere
// (errno EWOULDBLOCK) or cannot be opened.
int OpenLocked(const QString& path) {
    const int fd = fspath::OpenAppend(path);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close() may overwrite errno, and clearComuniStatus needs the flock error to tell a log
        // held elsewhere from one that cannot be opened.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Closing the descriptor drops the flock lock with it. The reset puts fd back to -1, so a second
// call closes nothing.
void ReleaseHeld() {
    if (g_held.fd >= 0) ::close(g_held.fd);
    g_held = {};
}

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexByte(QString& text, uint8_t b) {
    text.append(QLatin1Char('<'));
    text.append(QLatin1Char(kHex[b >> 4]));
    text.append(QLatin1Char(kHex[b & 0x0F]));
    text.append(QLatin1Char('>'));
}

}  // namespace

void SetTraceView(TraceView* view) { g_view = view; }
TraceView* CurrentTraceView() { return g_view; }

QString TransferLogPath() { return UserFile(UserFileKind::State, QStringLiteral("転送LOG.TXT")); }

QString DeviceBytesText(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        // Where char is signed, 0xB1 would be negative and miss the katakana range. As unsigned it
        // gives 0xFF61 + 0x10 = 0xFF71, the half-width ｱ, while 0x1B ends up as <1B>.
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x20 && b <= 0x7E) text.append(QLatin1Char(c));
        else if (b >= 0xA1 && b <= 0xDF) text.append(QChar(char16_t(0xFF61 + (b - 0xA1))));  // half-width katakana
        else AppendHexByte(text, b);
    }
    return text;
}

void SetTransferLogSink(std::function<void(const QString& line)> sink) { g_logSink = std::move(sink); }

void SetTransferLogReporter(std::function<void(const Failure& failure)> reporter) { g_logReporter = std::move(reporter); }

void AddLogMessage(const QString& s) {
    if (g_logSink) {
        g_logSink(s);
        return;
    }
    QByteArray bytes = cp932::Encode(s);
    bytes.append("\r\n", 2);
    const QString path = CurrentTransferLogPath();
    // One Append takes the text and its line end together. The test below checks the reporter
    // before FirstFailureOf, so a failure met with no reporter installed is not put to it.
    const Expected<void> written = TransferLog().Append(path, bytes);
    // Told once a run with the file and the reason, not once a line; the transfer goes on.
    if (written || !g_logReporter || !FirstFailureOf(written.failure())) return;
    const Failure& failure = written.failure();
    Failure told = failure;
    told.source = QStringLiteral("frmDontShow.");
    told.line = 1;
    g_logReporter(told);
}

void ShowTraceLine(const QString& title, const QString& comment) {
    const QString line = comment.isEmpty() ? title : title + QStringLiteral("：") + ControlsShown(comment);
    if (g_view) g_view->AppendTraceLine(line);
    AddLogMessage(line);
}

QString TraceBytesLine(const QString& title, std::span<const uint8_t> bytes) {
    QString line = title + QStringLiteral("：");
    for (const uint8_t b : bytes) {
        line.append(QLatin1Char(kHex[b >> 4]));
        line.append(QLatin1Char(kHex[b & 0x0F]));
    }
    return line;
}

void ShowTraceBytes(const QString& title, std::span<const uint8_t> bytes) {
    const QString line = TraceBytesLine(title, bytes);
    if (g_view) g_view->AppendTraceLine(line);
    AddLogMessage(line);
}

QString CurrentTransferLogPath() { return g_held.fd >= 0 ? g_held.path : TransferLogPath(); }

void clearComuniStatus(const QString& port) {
    if (g_view) g_view->ClearTrace();
    if (g_logSink) return;
    TransferLog().Close();
    const QString main = TransferLogPath();
    // A process that had to use a log of its own comes through here too, so a new start tries the
    // main log again.
    if (g_held.path != main) {
        ReleaseHeld();
        if (const int fd = OpenLocked(main); fd >= 0) {
            g_held = {main, fd};
        } else if (errno == EWOULDBLOCK) {
            // Another transfer writes the log: this one gets its own beside it.
            const QFileInfo info(main);
            // Port COM3 gives 転送LOG-COM3.TXT; with no port, a process id such as 4711 stands in.
            // If that file is locked as well, the second try adds the id: 転送LOG-COM3-4711.TXT.
            const QString label = port.isEmpty() ? QString::number(::getpid()) : port;
            QString own = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + label +
                          QLatin1Char('.') + info.suffix();
            int ownFd = OpenLocked(own);
            if (ownFd < 0 && errno == EWOULDBLOCK) {
                own = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + label +
                      QLatin1Char('-') + QString::number(::getpid()) + QLatin1Char('.') + info.suffix();
                ownFd = OpenLocked(own);
            }
            if (ownFd >= 0) {
                g_held = {own, ownFd};
                ShowLogBox(QStringLiteral("転送LOG"),
                           QStringLiteral("%1 は他の転送が使用中です。この転送の記録は %2 に書きます。").arg(main, own),
                           LogBoxIcon::None);
            }
        }
    }
    // The log held is begun anew in place (its lock stays); one that is not held is removed.
    if (g_held.fd >= 0) {
        // Removing the file instead would leave the lock on an unlinked file, and another process
        // could create and lock a new one under the same name.
        if (::ftruncate(g_held.fd, 0) != 0) {}
    } else if (QFileInfo(main).isFile()) {
        QFile::remove(main);
    }
}

void SetVoiceLength(const QByteArray& image) {
    if (g_view) g_view->SetVoiceLength(image);
}

QStringList RecordedLogLines() {
    const std::lock_guard lock(g_recordedLock);
    return g_recorded;
}

void RecordLogLine(const QString& line) {
    const std::lock_guard lock(g_recordedLock);
    g_recorded.append(line);
    while (g_recorded.size() > kMaxRecorded) g_recorded.removeFirst();
}
