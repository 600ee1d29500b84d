#include "transfer/ComuniTrace.h"

#include "platform/AppPaths.h"
#include "serial/mdlLog.h"
#include "util/Cp932.h"
#include "util/FsPath.h"

#include <QFileInfo>
#include <QFile>

#include <algorithm>
#include <mutex>

namespace {

TraceView* g_view = nullptr;
QStringList g_recorded;
std::mutex g_recordedLock;  // error entries may come from a transfer's worker thread
constexpr int kMaxRecorded = 200;
bool g_refusalTold = false;
std::function<void(const QString&)> g_logSink;

LogFile& TransferLog() {
    static LogFile log(kTransferLogLimit, LogFile::Full::Stop);
    return log;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Example: 0x1B becomes <1B>, high digit first.
void AppendHexByte(QString& text, uint8_t b) {
    text.append(QLatin1Char('<'));
    text.append(QLatin1Char(kHex[b >> 4]));
    text.append(QLatin1Char(kHex[b & 0x0F]));
    text.append(QLatin1Char('>'));
}

// A control character in a text (one that came from the device) as <XX>, so that it can
// neither break the line nor reach the terminal.
QString Shown(const QString& text) {
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); };
    if (std::none_of(text.begin(), text.end(), isControl)) return text;
    QString out;
    for (QChar c : text) {
        // The cast loses nothing, because isControl accepts no value above 0x9F.
        if (isControl(c)) AppendHexByte(out, static_cast<uint8_t>(c.unicode()));
        else out.append(c);
    }
    return out;
}

}  // namespace

void SetTraceView(TraceView* view) { g_view = view; }
TraceView* CurrentTraceView() { return g_view; }

QString TransferLogPath() { return UserFile(UserFileKind::State, QStringLiteral("転送LOG.TXT")); }

QString DeviceBytesText(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        // char may be signed, so the byte is made unsigned before the range checks. Example: 0xB1
        // gives 0xFF61 + 0x10 = U+FF71.
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x20 && b <= 0x7E) text.append(QLatin1Char(c));
        else if (b >= 0xA1 && b <= 0xDF) text.append(QChar(char16_t(0xFF61 + (b - 0xA1))));  // half-width katakana
        else AppendHexByte(text, b);
    }
    return text;
}

void SetTransferLogSink(std::function<void(const QString& line)> sink) { g_logSink = std::move(sink); }

void AddLogMessage(const QString& s) {
    if (g_logSink) {
        g_logSink(s);
        return;
    }
    QByteArray bytes = cp932::Encode(s);
    bytes.append("\r\n", 2);
    const int err = TransferLog().Append(TransferLogPath(), bytes);
    if (err == 0) return;
    // A link, pipe or device in the log's place is told once a transfer, not once a line.
    const RunTimeError rte = FileRunTimeError(err);
    // Only the first refusal is reported, with the path; g_refusalTold silences the rest until
    // clearComuniStatus resets it. Other write errors are reported for each line that fails.
    if (fspath::IsNotRegularError(err)) {
        if (g_refusalTold) return;
        g_refusalTold = true;
        ReportError(rte.number, TransferLogPath() + QStringLiteral(": ") + rte.description, QStringLiteral("frmDontShow."), 1);
        return;
    }
    ReportError(rte.number, rte.description, QStringLiteral("frmDontShow."), 1);
}

void G_viewComuniStatus(const QString& title, const QString& comment) {
    // Only comment goes through Shown; title is written as given.
    const QString line = comment.isEmpty() ? title : title + QStringLiteral("：") + Shown(comment);
    if (g_view) g_view->AppendTraceLine(line);
    AddLogMessage(line);
}

QString ComuniStatusBytesLine(const QString& title, std::span<const uint8_t> bytes) {
    QString line = title + QStringLiteral("：");
    for (const uint8_t b : bytes) {
        line.append(QLatin1Char(kHex[b >> 4]));
        line.append(QLatin1Char(kHex[b & 0x0F]));
    }
    return line;
}

void G_viewComuniStatusBytes(const QString& title, std::span<const uint8_t> bytes) {
    const QString line = ComuniStatusBytesLine(title, bytes);
    if (g_view) g_view->AppendTraceLine(line);
    AddLogMessage(line);
}

void clearComuniStatus() {
    if (g_view) g_view->ClearTrace();
    if (g_logSink) return;
    // Closed before the removal, since on Linux a file still open would go on taking lines after
    // its name is gone.
    TransferLog().Close();
    g_refusalTold = false;
    const QString path = TransferLogPath();
    // A directory, pipe or device at this path is left where it is.
    if (QFileInfo(path).isFile()) QFile::remove(path);
}

void SetVoiceLength(const QByteArray& image) {
    if (g_view) g_view->SetVoiceLength(image);
}

QStringList RecordedLogLines() {
    // The list is copied while the lock is held, so the caller can read it while other threads go
    // on recording.
    const std::lock_guard lock(g_recordedLock);
    return g_recorded;
}

void RecordLogLine(const QString& line) {
    const std::lock_guard lock(g_recordedLock);
    g_recorded.append(line);
    while (g_recorded.size() > kMaxRecorded) g_recorded.removeFirst();
}
