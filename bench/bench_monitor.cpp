// The line monitor as a user runs it, against a device on a pseudo-terminal: `kv500cli monitor`
// and the line-monitor window (offscreen), each in a process of its own. Beside each, at the same
// time, in a process of its own and on a device of its own, runs its floor: a program that does
// the same job as plainly as it can be done, without SYSTEM.LOG.
// - Beside `kv500cli monitor`, a reader: sleeps in poll() until the first byte, gathers 2 ms,
//   reads once, splits lines at CR, writes them to a file.
// - Beside the window, a bare window: a QApplication (offscreen) with one QPlainTextEdit of the
//   log box's size and font (no wrap, read-only, both scroll bars always shown) and nothing
//   else; a QSocketNotifier on the port wakes it on the first byte, it gathers for a frame
//   (16 ms), reads once, splits lines at CR, appends them at the end of the box and scrolls to
//   the end. It keeps every line (no length limit). Like the window, it leaves the raster
//   engine one helper thread (see LineMonitorWindow).
//
// Beside those, the window without its 通話 pane, as it was before the calls (same floor beside it):
// the window's busy CPU with the calls against without them.
//
// Idle line (3 s): wake-ups per second (context switches of all the process's threads) and CPU.
// Busy line (10 s at 9600 baud, one byte every 1.04 ms, about 210 lines a second): CPU against
// the floor's, and the lines received (stdout, SYSTEM.LOG for the window) against those sent.
// Last, kv500cli monitor on a link whose simulator has been unplugged: the same figures while
// it waits for the device to come back.
//
// bench_monitor [path of kv500cli]   (default: the one built beside this bench)
#include "monitor/ui/CallsPane.h"
#include "monitor/ui/LineMonitorWindow.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "serial/PortMap.h"
#include "platform/ui/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifndef KV_BIN_DIR
#define KV_BIN_DIR "."
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kIdleSeconds = 3.0;
constexpr double kStreamSeconds = 10.0;
constexpr long kByteNs = 1041667;  // 10 bits at 9600 baud

const char* const kLines[] = {"!A7", "!22", "!91", "!92", "!9A", "!9B", "!AA", "!E0",
                              "!E2", "!A6", "!9C", "0312345678", "!23", "!A5", "!E7"};

void Pause(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// CPU seconds and context switches of a process, all its threads together. The CPU is the
// scheduler's run time of each thread in nanoseconds (schedstat): the tick-counted utime and
// stime of /proc/<pid>/stat come in 10 ms steps, too coarse beside a floor of 0.2 s.
struct Usage {
    double cpu = 0;
    long switches = 0;
};

Usage UsageOf(pid_t pid) {
    Usage u;
    const std::string base = "/proc/" + std::to_string(pid) + "/task/";
    if (DIR* d = opendir(base.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            if (FILE* f = std::fopen((base + e->d_name + "/schedstat").c_str(), "r")) {
                unsigned long long ns = 0;
                if (std::fscanf(f, "%llu", &ns) == 1) u.cpu += double(ns) / 1e9;
                std::fclose(f);
            }
            FILE* f = std::fopen((base + e->d_name + "/status").c_str(), "r");
            if (!f) continue;
            char line[256];
            long v = 0;
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &v) == 1 ||
                    std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &v) == 1)
                    u.switches += v;
            std::fclose(f);
        }
        closedir(d);
    }
    return u;
}

// The floor: sleeps until the first byte, gathers 2 ms, reads once, writes the completed lines.
[[noreturn]] void FloorReader(const char* path, const char* outPath) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string pending;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) continue;
        if (p.revents & (POLLHUP | POLLERR)) _exit(0);
        ::poll(nullptr, 0, 2);
        const ssize_t n = ::read(fd, buf, sizeof buf);
        std::string lines;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\r') {
                lines += pending + '\n';
                pending.clear();
            } else {
                pending += buf[i];
            }
        }
        if (!lines.empty() && ::write(out, lines.data(), lines.size()) < 0) _exit(1);
    }
}

// Offscreen unless told otherwise (a screenshot under Xvfb).
void StartQt() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Tells the number of lines (on standard output) once the bench interrupts it.
int LinesOnInterrupt(QApplication& app, std::function<long()> count) {
    static int wake[2];
    if (::pipe(wake) != 0) return 1;
    signal(SIGINT, [](int) { (void)!::write(wake[1], "i", 1); });
    QSocketNotifier interrupt(wake[0], QSocketNotifier::Read);
    QObject::connect(&interrupt, &QSocketNotifier::activated, &app, [&] {
        std::printf("%ld\n", count());
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}

// The bare window of the window's floor (see the top of this file).
int WindowFloorChild(int argc, char** argv) {
    StartQt();
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);

    QWidget window;
    QPlainTextEdit box(&window);
    box.setGeometry(0, 0, Twips(5775), Twips(5895));
    box.setFont(WinFont(QStringLiteral("ＭＳ 明朝"), 9));
    box.setLineWrapMode(QPlainTextEdit::NoWrap);
    box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box.setReadOnly(true);
    box.setUndoRedoEnabled(false);
    window.setFixedSize(Twips(5775), Twips(6480));
    window.show();
    // One helper thread for the raster engine's fills, as the window has: with one a core, each
    // paint wakes them all, which would count against the floor a cost that is not the job's.
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    QSocketNotifier readable(fd, QSocketNotifier::Read);
    QTimer frame;
    frame.setSingleShot(true);
    QObject::connect(&readable, &QSocketNotifier::activated, &frame, [&] {
        readable.setEnabled(false);
        frame.start(16);
    });
    QByteArray pending;
    QObject::connect(&frame, &QTimer::timeout, &box, [&] {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN)) return app.quit();
        QString text;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\r') {
                text += QString::fromLatin1(pending) + QLatin1Char('\n');
                pending.clear();
            } else {
                pending += buf[i];
            }
        }
        if (!text.isEmpty()) {
            box.moveCursor(QTextCursor::End);
            box.insertPlainText(text);
            box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
        }
        readable.setEnabled(true);
    });
    return LinesOnInterrupt(app, [&] { return long(box.blockCount() - 1); });
}

// The window, offscreen, watching COM1 (the pseudo-terminal) as the log menu opens it; with
// --window-plain without its 通話 pane (the window as it was before the calls: the log box alone).
int WindowChild(int argc, char** argv, bool withCalls) {
    StartQt();
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    SetProgramFolder(QString::fromLocal8Bit(argv[3]));
    SetProgramBaseName(QStringLiteral("kv500"));
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    SetSessionComPortPath(1, QString::fromLocal8Bit(argv[2]));
    ConsoleUi ui;
    ScopedUi scoped(ui);
    LineMonitorWindow window;
    if (!withCalls) delete window.fraCalls.data();
    window.show();
    return app.exec();
}

// The device: sends lines at 9600 baud for the stream's time once told to go; reports the
// number sent.
[[noreturn]] void Device(int master, int goFd, int reportFd) {
    char c;
    for (;;) {
        if (::read(goFd, &c, 1) != 1) _exit(0);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const timespec start = next;
        long sent = 0;
        for (;;) {
            const std::string line = std::string(kLines[sent % (sizeof kLines / sizeof kLines[0])]) + '\r';
            for (char b : line) {
                next.tv_nsec += kByteNs;
                while (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                if (::write(master, &b, 1) != 1) _exit(1);
            }
            ++sent;
            if (double(next.tv_sec - start.tv_sec) + double(next.tv_nsec - start.tv_nsec) / 1e9 >= kStreamSeconds) break;
        }
        if (::write(reportFd, &sent, sizeof sent) != sizeof sent) _exit(1);
    }
}

long CountLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readAll().count('\n');
}

// The number a bare window told when interrupted.
long FirstNumber(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLong() : 0;
}

// Starts a program with its standard output into outPath and its errors dropped.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(out, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// A device on a pseudo-terminal in a process of its own, sending a stream when told.
struct Rig {
    int master = -1;
    std::string pty;
    int go = -1, report = -1;
    bool Start() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        pty = ptsname(master);
        int g[2], r[2];
        if (::pipe(g) != 0 || ::pipe(r) != 0) return false;
        if (fork() == 0) {
            ::close(g[1]);
            ::close(r[0]);
            Device(master, g[0], r[1]);
        }
        ::close(g[0]);
        ::close(r[1]);
        go = g[1];
        report = r[0];
        return true;
    }
    bool Go() const { return ::write(go, "g", 1) == 1; }
    long Sent() const {
        long sent = -1;
        return ::read(report, &sent, sizeof sent) == sizeof sent ? sent : -1;
    }
};

struct Subject {
    const char* name;
    std::function<pid_t()> start;
    QString output;  // lines counted here
    std::function<pid_t()> startFloor;
    std::function<long()> floorLines;
};

struct Figures {
    double idleWakeups = 0, idleCpu = 0, busyCpu = 0;
    long received = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--window") return WindowChild(argc, argv, true);
    if (argc >= 4 && std::string(argv[1]) == "--window-plain") return WindowChild(argc, argv, false);
    if (argc >= 3 && std::string(argv[1]) == "--window-floor") return WindowFloorChild(argc, argv);
    const QString cli = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KV_BIN_DIR "/kv500cli");
    if (!QFileInfo(cli).isExecutable()) {
        std::fprintf(stderr, "kv500cli not found: %s\n", qPrintable(cli));
        return 1;
    }

    // Two devices: one for the program measured, one for the floor reader that runs beside it,
    // so that both see the same machine at the same time.
    Rig rig, floorRig;
    if (!rig.Start() || !floorRig.Start()) return 1;
    const std::string pty = rig.pty;

    // Every subject runs in a folder of its own: SYSTEM.LOG and the preferences (COM1 = the
    // pseudo-terminal) lie there.
    QTemporaryDir root;
    // The sessions the subjects record go to a register of the run's own, not the user's.
    qputenv("KV500_REGISTER", (root.path() + QStringLiteral("/register.sqlite3")).toLocal8Bit());
    auto folder = [&](const char* name) {
        const QString dir = root.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(dir);
        SetProgramFolder(dir);
        for (const char* base : {"kv500", "kv500cli"}) {
            SetProgramBaseName(QString::fromLatin1(base));
            SetComPortPath(1, QString::fromStdString(pty));
        }
        return dir;
    };
    const QString floorDir = folder("floor"), cliDir = folder("cli"), windowDir = folder("window"),
                  plainDir = folder("plain");
    QFile::copy(cli, cliDir + QStringLiteral("/kv500cli"));
    for (const QString& data : QDir(QFileInfo(cli).path()).entryList({QStringLiteral("*.CFG"), QStringLiteral("*.bmp")}))
        QFile::copy(QFileInfo(cli).path() + QLatin1Char('/') + data, cliDir + QLatin1Char('/') + data);

    const std::string self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    const QString floorOut = floorDir + QStringLiteral("/out.txt");
    const QString windowFloorOut = floorDir + QStringLiteral("/window.txt");
    std::vector<Subject> subjects = {
        {"kv500cli monitor --port COM1",
         [&] {
             const std::string exe = (cliDir + QStringLiteral("/kv500cli")).toStdString();
             return Spawn({exe, "monitor", "--port", "COM1"}, (cliDir + QStringLiteral("/out.txt")).toStdString());
         },
         cliDir + QStringLiteral("/out.txt"),
         [&] {
             const pid_t pid = fork();
             if (pid == 0) FloorReader(floorRig.pty.c_str(), floorOut.toLocal8Bit().constData());
             return pid;
         },
         [&] { return CountLines(floorOut); }},
        {"line-monitor window (offscreen)",
         [&] { return Spawn({self, "--window", pty, windowDir.toStdString()}, "/dev/null"); },
         windowDir + QStringLiteral("/SYSTEM.LOG"),
         [&] { return Spawn({self, "--window-floor", floorRig.pty}, windowFloorOut.toStdString()); },
         [&] { return FirstNumber(windowFloorOut); }},
        {"window without the calls pane",
         [&] { return Spawn({self, "--window-plain", pty, plainDir.toStdString()}, "/dev/null"); },
         plainDir + QStringLiteral("/SYSTEM.LOG"),
         [&] { return Spawn({self, "--window-floor", floorRig.pty}, windowFloorOut.toStdString()); },
         [&] { return FirstNumber(windowFloorOut); }},
    };
    std::vector<double> busy;

    std::printf("%-34s %11s %9s %9s %14s   %s\n", "", "idle wake/s", "idle cpu%", "busy cpu%", "lines rcvd/sent",
                "floor beside it: idle wake/s, busy cpu%, lines");
    bool ok = true;
    for (const Subject& subject : subjects) {
        const pid_t pids[2] = {subject.start(), subject.startFloor()};
        Pause(1.0);  // started, port open, settled
        Usage idle0[2], idle1[2], busy0[2], busy1[2];
        for (int k = 0; k < 2; ++k) idle0[k] = UsageOf(pids[k]);
        Pause(kIdleSeconds);
        for (int k = 0; k < 2; ++k) {
            idle1[k] = UsageOf(pids[k]);
            busy0[k] = UsageOf(pids[k]);
        }
        const Clock::time_point t0 = Clock::now();
        if (!rig.Go() || !floorRig.Go()) return 1;
        const long sent = rig.Sent(), floorSent = floorRig.Sent();
        Pause(0.3);  // the last lines
        for (int k = 0; k < 2; ++k) busy1[k] = UsageOf(pids[k]);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        for (pid_t pid : pids) ::kill(pid, SIGINT);
        Pause(0.2);
        for (pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        Figures f[2];
        for (int k = 0; k < 2; ++k) {
            f[k].idleWakeups = double(idle1[k].switches - idle0[k].switches) / kIdleSeconds;
            f[k].idleCpu = (idle1[k].cpu - idle0[k].cpu) / kIdleSeconds * 100.0;
            f[k].busyCpu = (busy1[k].cpu - busy0[k].cpu) / wall * 100.0;
        }
        f[0].received = CountLines(subject.output);
        f[1].received = subject.floorLines();
        std::printf("%-34s %11.1f %9.3f %9.2f %7ld/%-7ld   %.1f, %.2f, %ld/%ld  => busy %.2f x the floor\n",
                    subject.name, f[0].idleWakeups, f[0].idleCpu, f[0].busyCpu, f[0].received, sent,
                    f[1].idleWakeups, f[1].busyCpu, f[1].received, floorSent,
                    f[1].busyCpu > 0 ? f[0].busyCpu / f[1].busyCpu : 0.0);
        ok = ok && f[0].received == sent;
        busy.push_back(f[0].busyCpu);
    }
    // The calls' cost: the window with its 通話 pane (the tracker, the list, the timeline) against
    // the window without it, on the same burst in the same run.
    if (busy.size() == 3 && busy[2] > 0)
        std::printf("window busy cpu: with the calls pane %.2f %%, without %.2f %% => %.2f x (goal <= 1.2 x)\n", busy[1], busy[2],
                    busy[1] / busy[2]);
    // The monitor whose device has gone waits for it to come back: it sleeps on the folders of
    // its path, so waiting costs what an idle line does.
    {
        QProcess sim;
        const QString link = root.path() + QStringLiteral("/ttyKV500");
        sim.start(QStringLiteral(KV_BIN_DIR "/kv500-devsim"), {QStringLiteral("--instant"), QStringLiteral("--link"), link});
        if (sim.waitForStarted(5000)) {
            for (int i = 0; i < 50 && !sim.canReadLine(); ++i) sim.waitForReadyRead(100);
            const std::string exe = (cliDir + QStringLiteral("/kv500cli")).toStdString();
            const pid_t pid = Spawn({exe, "monitor", "--port", link.toStdString()}, "/dev/null");
            Pause(0.5);
            sim.write("unplug\n");
            sim.waitForBytesWritten(5000);
            Pause(0.5);
            const Usage u0 = UsageOf(pid);
            Pause(kIdleSeconds);
            const Usage u1 = UsageOf(pid);
            sim.write("plug\n");
            sim.waitForBytesWritten(5000);
            Pause(0.3);
            ::kill(pid, SIGINT);
            ::waitpid(pid, nullptr, 0);
            sim.write("quit\n");
            sim.waitForFinished(5000);
            std::printf("kv500cli monitor waiting for its device: %.1f wake-ups/s, cpu %.3f %% (goal: as idle)\n",
                        double(u1.switches - u0.switches) / kIdleSeconds, (u1.cpu - u0.cpu) / kIdleSeconds * 100.0);
        }
    }
    std::printf("goals: idle <= 2 wake-ups/s and <= 0.05 %% of a core; busy <= 1.2 x the floor; nothing lost\n");
    return ok ? 0 : 1;
}
