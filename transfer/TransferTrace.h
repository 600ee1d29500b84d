#pragma once
// The transfer trace: every line goes to the trace view of the service window (when one is
// installed, visible or not) and is appended to the transfer log "転送LOG.TXT" beside the
// program (CP932, CR LF). The log stays open between lines, each line one write(); it holds the
// most recent transfer only (begun anew by clearComuniStatus) and takes no more than
// kTransferLogLimit bytes of it.
#include "util/Failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <span>

// What the service window shows of the trace. Installed by the window while it exists.
class TraceView {
public:
    virtual ~TraceView() = default;
    virtual void AppendTraceLine(const QString& line) = 0;  // line without CR LF
    virtual void ClearTrace() = 0;
    // The image that is about to be sent or was read: voice lengths and settings dump.
    virtual void SetVoiceLength(const QByteArray& image) = 0;
};
// Installs the view (not owned); nullptr removes it. The view is called on the thread that
// writes the trace; a window that runs the transfer on a worker installs a view of its own that
// hands the lines to its thread.
void SetTraceView(TraceView* view);
TraceView* CurrentTraceView();

// Full path of "転送LOG.TXT".
QString TransferLogPath();
// The log this process writes: TransferLogPath(), or the one beside it while another transfer
// holds that.
QString CurrentTransferLogPath();
inline constexpr int64_t kTransferLogLimit = 4 * 1024 * 1024;

// Bytes from the device as a trace shows them, as the line monitor does: printable ASCII and
// half-width katakana as they are, every other byte (control bytes, bytes that form no
// character here) as <XX>.
QString DeviceBytesText(QByteArrayView bytes);

// Hands every line meant for the transfer log to sink in its place (a process whose trace is
// logged by the one that started it); the file is then neither written nor deleted. An empty
// function restores the file. The sink may be called from the thread that runs the transfer.
void SetTransferLogSink(std::function<void(const QString& line)> sink);

// Where a transfer log that cannot be written is told, the first time in the run for the file
// and the reason: the writer's failure (LogWriteFailure) with source "frmDontShow." and line 1.
// Installed by the program's start; empty tells nobody. It may be called from the thread that
// runs the transfer.
void SetTransferLogReporter(std::function<void(const Failure& failure)> reporter);

// Appends s as one line to the transfer log. A write failure goes to the reporter above, and
// the line is lost from the file only.
void AddLogMessage(const QString& s);
// title + "：" + comment (title alone when comment is empty), to the view and the log. A control
// character in comment is shown as <XX>.
void ShowTraceLine(const QString& title, const QString& comment);
// title + "：" + the bytes as upper-case hex pairs.
void ShowTraceBytes(const QString& title, std::span<const uint8_t> bytes);
// The line ShowTraceBytes would write.
QString TraceBytesLine(const QString& title, std::span<const uint8_t> bytes);
// Empties the view and begins the transfer log anew. The log is locked for the transfer: when
// another transfer (another process) holds "転送LOG.TXT", this one writes "転送LOG-<port>.TXT"
// beside it and says so once (a log box); port names the port ("COM3"), empty when none is
// chosen yet.
void clearComuniStatus(const QString& port = {});
// Passes the image to the view's voice bars and dump; nothing without a view.
void SetVoiceLength(const QByteArray& image);

// Recorded log lines that RefreshLogBox shows in the service window ("記録済みのログ").
// Every error entry of this run is recorded here, newest last, at most 200 lines. Both may be
// called from any thread.
QStringList RecordedLogLines();
void RecordLogLine(const QString& line);
