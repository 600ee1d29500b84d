// Start-up to the first window: the type choice, and the main window with a settings file given
// on the command line, each against the floor, a bare Qt Widgets window of the main window's
// size with one Japanese label, started the same way (a process of its own, the same platform).
// Each start is timed from the start of its process to the map of its first window (its first
// expose), and to its first paint beside it. Prints the medians of several runs and their ratios
// to the floor; a bare window without text and one with the label at the type choice's size are
// printed too, for the share of the font set-up and of the window's size. The starts take turns,
// one run of each per round.
//   bench_startup [runs]        (default 9; QT_QPA_PLATFORM as set, offscreen without DISPLAY)
#include "platform/ui/ShownReporter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// withText: one label in the IPA font, so that the font set-up that every window with text
// pays is in the baseline too.
// mainSize: the main window's size (its client area of 11910 x 7545 twips and the menu bar)
// instead of the type choice's, for the share of the start that is only the window's size.
int RunBare(int argc, char** argv, bool withText, bool mainSize = false) {
    QApplication app(argc, argv);
    ShownReporter reporter;
    app.installEventFilter(&reporter);
    QWidget w;
    if (mainSize) w.resize(794, 525);
    else w.resize(400, 238);
    if (withText) {
        auto* label = new QLabel(QStringLiteral("設定機種の選択"), &w);
        label->setFont(QFont(QStringLiteral("IPAPGothic"), 9));
        label->move(10, 10);
    }
    w.show();
    return app.exec();
}

// Milliseconds from the start of the process to its "mapped" and "shown" lines; negative on
// failure.
struct StartTimes {
    double mapped = -1;
    double shown = -1;
};

StartTimes TimeToShown(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV500_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    StartTimes times;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine();
            const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            if (line.startsWith("mapped")) times.mapped = ms;
            if (line.startsWith("shown")) {
                times.shown = ms;
                p.waitForFinished(5000);
                return times;
            }
        }
        if (t.elapsed() > 20000) break;
        p.waitForReadyRead(10);
    }
    p.kill();
    p.waitForFinished(1000);
    return {};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Start {
    QString program;
    QStringList args;
    std::vector<double> mapped;
    std::vector<double> shown;
};

// Round after round, each start once: a load on the machine that comes and goes falls on all of
// them alike, and the ratios stay fair.
void TimeRounds(int runs, std::vector<Start>& starts) {
    for (int i = 0; i < runs; ++i) {
        for (Start& s : starts) {
            const StartTimes times = TimeToShown(s.program, s.args);
            if (times.mapped < 0 || times.shown < 0) {
                std::fprintf(stderr, "%s did not show a window\n", qPrintable(s.program));
                std::exit(1);
            }
            s.mapped.push_back(times.mapped);
            s.shown.push_back(times.shown);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--bare") return RunBare(argc, argv, false);
    if (argc > 1 && QByteArray(argv[1]) == "--bare-label") return RunBare(argc, argv, true);
    if (argc > 1 && QByteArray(argv[1]) == "--bare-label-main-size") return RunBare(argc, argv, true, true);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    // A program folder of its own: kv500 and its data, and a settings file to open, made by
    // kv500cli as a user would.
    QTemporaryDir dir;
    for (const char* name : {"kv500", "kv500cli", "DEFAULT.CFG", "Step1.bmp", "Step2.bmp", "Step3.bmp", "kv500.png"})
        QFile::copy(QStringLiteral(KV_BIN_DIR "/") + QLatin1String(name), dir.filePath(QLatin1String(name)));
    for (const char* name : {"kv500", "kv500cli"})
        QFile(dir.filePath(QLatin1String(name))).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const QString settings = dir.filePath(QStringLiteral("bench.INI"));
    if (QProcess::execute(dir.filePath(QStringLiteral("kv500cli")),
                          {QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), settings}) != 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(settings));
        return 1;
    }

    const QString self = QCoreApplication::applicationFilePath();
    const QString kv500 = dir.filePath(QStringLiteral("kv500"));
    TimeToShown(self, {QStringLiteral("--bare")});  // warm the caches
    TimeToShown(kv500, {});
    std::vector<Start> starts = {
        {self, {QStringLiteral("--bare")}, {}, {}},
        {self, {QStringLiteral("--bare-label")}, {}, {}},
        {self, {QStringLiteral("--bare-label-main-size")}, {}, {}},
        {kv500, {}, {}, {}},
        {kv500, {settings}, {}, {}},
    };
    TimeRounds(runs, starts);
    const Start& floor = starts[2];
    const double floorMapped = Median(floor.mapped);
    const double floorShown = Median(floor.shown);
    std::printf("start-up, median of %d runs: process start to the first window's map, and to its first paint;\n"
                "floor: a bare Qt Widgets window of the main window's size with one Japanese label\n",
                runs);
    const char* names[] = {"bare window, no text", "bare window with one label", "floor (the same, main window's size)",
                           "kv500 (type choice)", "kv500 FILE.INI (main window)"};
    for (size_t i = 0; i < starts.size(); ++i) {
        const double mapped = Median(starts[i].mapped);
        const double shown = Median(starts[i].shown);
        std::printf("  %-38s map %6.1f ms  ratio %.2f   paint %6.1f ms  ratio %.2f%s\n", names[i], mapped,
                    mapped / floorMapped, shown, shown / floorShown, i == 4 ? "   (goal: 1.30 or less)" : "");
    }
    return 0;
}
