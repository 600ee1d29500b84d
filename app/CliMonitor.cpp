// kv500cli monitor: the device's line events on standard output, as the line monitor shows them
// (with --calls a summary line of every call as it ends); kv500cli calls: the calls of a
// session's lines.
#include "app/CliCommon.h"

#include "monitor/CallTimeline.h"
#include "monitor/CallTracker.h"
#include "monitor/LineMonitor.h"
#include "register/MonitorRecording.h"
#include "serial/SystemLog.h"
#include "util/FsPath.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

// "COM3", "com3" or "3" -> 3; a device path -> its COM number among COM1 ... COM9, or a free
// one for this run only; -1 for anything else.
int16_t MonitorPortOf(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(?:COM)?([1-9])$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString port = text.trimmed();
    const QRegularExpressionMatch m = pattern.match(port);
    if (m.hasMatch()) return static_cast<int16_t>(m.captured(1).toInt());
    if (!port.contains(QLatin1Char('/'))) return -1;
    return cli::ComNumberForPath(port, kFirstMonitorPort, kLastMonitorPort);
}

QString Com(int16_t n) { return QStringLiteral("COM") + QString::number(n); }

}  // namespace

int cli::RunMonitor(const ParsedArgs& args, CliIo& io) {
    int16_t port = 0;
    if (args.values.contains(QStringLiteral("--port"))) {
        port = MonitorPortOf(args.values.value(QStringLiteral("--port")));
        if (port < 0) return UsageError(io, QStringLiteral("--port には COM1 ～ COM9 か装置のパスを指定してください。"));
    }

    // --calls: each call's summary after the lines that ended it; a call gone quiet ends at its
    // deadline, without waiting for a line.
    const bool calls = args.flags.contains(QStringLiteral("--calls"));
    SessionClock clock;
    CallTracker tracker;
    tracker.SetSessionStart(clock.NowMs());
    tracker.SetOnFinished([&](const Call& c) { io.out << QStringLiteral("通話\t") << CallColumns(c).join(QLatin1Char('\t')) << '\n'; });

    StopSignals signals;
    LineMonitor monitor({ReportError, ShowSysLogError});
    // A device that goes is waited for, unless --once.
    monitor.SetWaitForDevice(!args.flags.contains(QStringLiteral("--once")));
    if (port > 0) {
        if (!monitor.Choose(port)) {
            const QString path = args.values.value(QStringLiteral("--port")).trimmed();
            return Error(io, (path.contains(QLatin1Char('/')) ? path : Com(port)) + QStringLiteral(" を開けませんでした。"));
        }
        // A path given is named as given, with the COM number it runs under.
        const QString given = args.values.value(QStringLiteral("--port")).trimmed();
        const QString watched = given.contains(QLatin1Char('/')) ? QStringLiteral("%1 (%2)").arg(given, Com(port)) : Com(port);
        io.err << watched << QStringLiteral(" を監視しています (Ctrl+C で終了)。") << Qt::endl;
    } else {
        const int opened = monitor.OpenAll();
        if (opened == 0) {
            QString why = monitor.NoPortText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
            if (!why.endsWith(QStringLiteral("。"))) why += QStringLiteral("。");
            return Error(io, why);
        }
        io.err << QStringLiteral("%1 個のポートを開きました。最初にデータが届いたポートを監視します (Ctrl+C で終了)。")
                      .arg(opened)
               << Qt::endl;
    }

    // The session in the register, on a thread of its own: its one warning (the register cannot
    // be written) shares the error stream, so every message of the loop takes the same lock.
    std::mutex errLock;
    auto tell = [&](const QString& text) {
        std::lock_guard<std::mutex> lock(errLock);
        io.err << text << Qt::endl;
    };
    MonitorRecording recording(tracker.SessionStartMs(), std::nullopt, [&](const QString& warning) { tell(QStringLiteral("kv500cli: ") + warning); });
    if (port > 0) recording.SetPort(port);

    while (!signals.Requested()) {
        // Sleeps until a byte comes, the line drops or Ctrl+C.
        int waitMs = -1;
        if (const std::optional<int64_t> deadline = calls ? tracker.QuietDeadline() : std::nullopt)
            waitMs = int(std::clamp<int64_t>(*deadline - clock.NowMs(), 0, 24 * 3600 * 1000));
        const MonitorPoll poll = monitor.Poll(waitMs, signals.WakeFd());
        if (poll.selected > 0) {
            tell(Com(poll.selected) + QStringLiteral(" でデータを受信しました。") + Com(poll.selected) + QStringLiteral(" を監視します。"));
            recording.SetPort(poll.selected);
        }
        if (!poll.lines.isEmpty()) io.out << poll.lines.join(QLatin1Char('\n')) << '\n';  // one write per read
        const int64_t now = clock.NowMs();
        recording.AddLines(poll.lines, now);
        if (calls) {
            for (const QString& line : poll.lines) tracker.Feed(line, now);
            tracker.Advance(now);
        }
        io.out.flush();
        if (poll.lost > 0 && monitor.CurrentState() == LineMonitor::State::Waiting) tell(DeviceGoneText(poll.lost));
        if (poll.resumed > 0) tell(DeviceBackText(poll.resumed));
        if (poll.lost > 0 && monitor.CurrentState() == LineMonitor::State::Idle) {
            monitor.CloseAll();
            recording.Finish(TransferResult::Failure, Com(poll.lost) + QStringLiteral(" が使えなくなりました"));
            return Error(io, Com(poll.lost) + QStringLiteral(" が使えなくなりました。監視を終了します。"));
        }
    }
    monitor.CloseAll();
    if (calls) tracker.Finish();
    io.out.flush();
    recording.Finish();
    io.err << QStringLiteral("監視を終了しました。") << Qt::endl;
    return kCliOk;
}

int cli::RunCalls(const ParsedArgs& args, CliIo& io) {
    const QString path = args.positional.at(0);
    const QString output = args.values.value(QStringLiteral("-o"));
    const bool force = args.flags.contains(QStringLiteral("--force"));
    if (!output.isEmpty()) {
        if (QString problem = TargetProblem(output, {path}); !problem.isEmpty() || !(problem = OutputProblem(output, force)).isEmpty())
            return Error(io, problem);
    }
    QByteArray bytes;
    constexpr int64_t kMaxLog = 64 * 1024 * 1024;
    if (const int err = fspath::ReadFile(path, kMaxLog, &bytes); err != 0)
        return Error(io, QStringLiteral("%1 を読めませんでした（%2）。").arg(path, fspath::ErrorText(err)));

    CallTracker tracker;
    int found = 0;
    io.out << CallColumnTitles().join(QLatin1Char('\t')) << '\n';
    tracker.SetOnFinished([&](const Call& c) {
        ++found;
        io.out << CallColumns(c).join(QLatin1Char('\t')) << '\n';
    });
    const int skipped = FeedSessionText(tracker, bytes);
    tracker.Finish();
    if (skipped > 0) io.err << QStringLiteral("時刻のない %1 行は読み飛ばしました。").arg(skipped) << Qt::endl;
    if (found == 0) io.err << QStringLiteral("%1 に通話は見つかりませんでした。").arg(path) << Qt::endl;
    if (output.isEmpty()) return kCliOk;

    const std::vector<const Call*> list = tracker.Calls();
    const TimelinePicture picture = LayOutTimeline(list, tracker.SessionStartMs(), tracker.LastMs(),
                                                   TimelineFitScale(tracker.LastMs() - tracker.SessionStartMs()));
    const QString title = QStringLiteral("通話 - ") + QFileInfo(path).fileName();
    QString problem;
    if (!WriteFileSafely(output, TimelineSvg(picture, title), force, &problem)) return Error(io, problem);
    return kCliOk;
}
