// kv500cli monitor: the device's line events on standard output, as the line monitor shows them.
#include "app/CliCommon.h"

#include "monitor/LineMonitor.h"

#include <QRegularExpression>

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

    StopSignals signals;
    LineMonitor monitor;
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
        if (opened == 0) return Error(io, QStringLiteral("ポートは全て使用中、もしくは使用できません。"));
        io.err << QStringLiteral("%1 個のポートを開きました。最初にデータが届いたポートを監視します (Ctrl+C で終了)。")
                      .arg(opened)
               << Qt::endl;
    }

    while (!signals.Requested()) {
        // Sleeps until a byte comes, the line drops or Ctrl+C.
        const MonitorPoll poll = monitor.Poll(-1, signals.WakeFd());
        if (poll.selected > 0)
            io.err << Com(poll.selected) << QStringLiteral(" でデータを受信しました。") << Com(poll.selected)
                   << QStringLiteral(" を監視します。") << Qt::endl;
        if (!poll.lines.isEmpty()) {  // one write per read
            io.out << poll.lines.join(QLatin1Char('\n')) << '\n';
            io.out.flush();
        }
        if (poll.lost > 0 && monitor.CurrentState() == LineMonitor::State::Idle) {
            monitor.CloseAll();
            return Error(io, Com(poll.lost) + QStringLiteral(" が使えなくなりました。監視を終了します。"));
        }
    }
    monitor.CloseAll();
    io.err << QStringLiteral("監視を終了しました。") << Qt::endl;
    return kCliOk;
}
