#include "transfer/ComuniTrace.h"

#include "platform/AppPaths.h"
#include "serial/mdlLog.h"
#include "util/Cp932.h"

#include <QFileInfo>
#include <QFile>

namespace {

TraceView* g_view = nullptr;
QStringList g_recorded;
constexpr int kMaxRecorded = 200;

}  // namespace

void SetTraceView(TraceView* view) { g_view = view; }

QString TransferLogPath() { return UserFile(UserFileKind::State, QStringLiteral("転送LOG.TXT")); }

void AddLogMessage(const QString& s) {
    QByteArray bytes = cp932::Encode(s);
    bytes.append("\r\n", 2);
    const int err = AppendBytes(TransferLogPath(), bytes);
    if (err == 0) return;
    const RunTimeError rte = FileRunTimeError(err);
    ReportError(rte.number, rte.description, QStringLiteral("frmDontShow."), 1);
}

void G_viewComuniStatus(const QString& title, const QString& comment) {
    const QString line = comment.isEmpty() ? title : title + QStringLiteral("：") + comment;
    if (g_view) g_view->AppendTraceLine(line);
    AddLogMessage(line);
}

QString ComuniStatusBytesLine(const QString& title, std::span<const uint8_t> bytes) {
    QString line = title + QStringLiteral("：");
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        line.append(QLatin1Char(kHex[bytes[i] >> 4]));
        line.append(QLatin1Char(kHex[bytes[i] & 0x0F]));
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
    const QString path = TransferLogPath();
    if (QFileInfo(path).isFile()) QFile::remove(path);
}

void SetVoiceLength(const QByteArray& image) {
    if (g_view) g_view->SetVoiceLength(image);
}

const QStringList& RecordedLogLines() { return g_recorded; }

void RecordLogLine(const QString& line) {
    g_recorded.append(line);
    while (g_recorded.size() > kMaxRecorded) g_recorded.removeFirst();
}
