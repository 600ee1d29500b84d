// A monitor session of 10,000 events (or the first argument) in the register: recorded as the
// monitor records it (the time the monitor's thread spends handing lines over, and the writing
// on the recording's thread), then opened as the history window opens it (the record read, its
// lines listed, its calls found and drawn). The floor: the same lines' rows read with a bare
// query.
// Aim: the session opens in the window in under 300 ms.
#include "monitor/ui/CallsPane.h"
#include "register/MonitorRecording.h"
#include "register/Register.h"
#include "register/ui/SessionWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int events = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const RegisterLocation location = *ParseRegisterLocation(dir.filePath(QStringLiteral("register.sqlite3")), nullptr);

    // Calls of ten events each, as a busy afternoon of tests gives them: a read every 20 ms.
    const QStringList call = {QStringLiteral("!A7 通話中ON"), QStringLiteral("!AA ダイヤル終了"), QStringLiteral("!22 着信音"),
                              QStringLiteral("!22 着信音"),  QStringLiteral("!22 着信音"),       QStringLiteral("!95 5"),
                              QStringLiteral("!9B *"),       QStringLiteral("!91 1"),           QStringLiteral("0312345678"),
                              QStringLiteral("!A6 通話中OFF")};
    const int64_t t0 = QDateTime::currentMSecsSinceEpoch() - int64_t(events) * 20;
    QElapsedTimer handing;
    qint64 handingNs = 0;
    QElapsedTimer whole;
    whole.start();
    int64_t id = 0;
    {
        MonitorRecording recording(t0, location);
        recording.SetPort(3);
        for (int i = 0; i < events; i += 2) {
            handing.start();
            recording.AddLines({call[i % 10], call[(i + 1) % 10]}, t0 + int64_t(i) * 20);
            handingNs += handing.nsecsElapsed();
        }
        recording.Finish();
        if (!recording.Warning().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(recording.Warning()));
            return 1;
        }
        id = *recording.Id();
    }
    const double recordMs = Ms(whole);

    QString problem;
    std::unique_ptr<Register> reg = Register::Open(location, &problem);
    if (!reg) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    QElapsedTimer floor;
    floor.start();
    {
        QSqlQuery q(reg->Database());
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT first_line, line_count, lines FROM monitor_lines WHERE record_id = %1 ORDER BY first_line").arg(id));
        qint64 sum = 0;
        while (q.next()) sum += q.value(1).toLongLong() + q.value(2).toString().size();
        if (sum == 0) return 1;
    }
    const double floorMs = Ms(floor);

    QElapsedTimer read;
    read.start();
    const std::optional<SessionContent> content = reg->Session(id, &problem);
    const double readMs = Ms(read);
    if (!content) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }

    QElapsedTimer open;
    open.start();
    SessionWindow* window = ShowSessionWindow(*reg, id, nullptr, &problem);
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    QApplication::processEvents();
    window->repaint();
    const double openMs = Ms(open);
    const int calls = window->fraCalls->lstCalls->rowCount();
    window->close();

    std::printf("session: %d events, %d calls\n", events, calls);
    std::printf("recording: %.1f ms in all; the monitor's thread spent %.3f ms handing lines over (%.2f us a read)\n", recordMs,
                double(handingNs) / 1e6, double(handingNs) / 1e3 / (events / 2));
    std::printf("floor (bare query of the lines): %.1f ms\n", floorMs);
    std::printf("session read (lines, calls, checks): %.1f ms (%.1f x floor)\n", readMs, readMs / floorMs);
    std::printf("opened in the window (read, listed, calls, timeline, painted): %.1f ms (%.1f x floor) - aim under 300 ms: %s\n",
                openMs, openMs / floorMs, openMs < 300 ? "met" : "NOT met");
    return 0;
}
