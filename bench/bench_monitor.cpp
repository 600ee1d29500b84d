// The line monitor against a simulated device in another process: the device sends event lines
// at 9600 baud, one byte every 1.04 ms, for 10 seconds over a pseudo-terminal; the monitor reads
// them through the numbered-port routines, explains them and appends them to SYSTEM.LOG.
// Prints the lines received against the lines sent and the monitor's CPU time, also for an
// idle line (while scanning and while monitoring).
#include "monitor/LineMonitor.h"
#include "platform/AppPaths.h"
#include "platform/PortMap.h"
#include "serial/mdlLog.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStreamSeconds = 10.0;
constexpr double kIdleSeconds = 3.0;
constexpr long kByteNs = 1041667;  // 10 bits at 9600 baud

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Line k of the stream: event codes and a few other lines, as a device sends them.
QByteArray StreamLine(long k) {
    static const char* const lines[] = {"!A7", "!22", "!91", "!92", "!9A", "!9B", "!AA", "!E0",
                                        "!E2", "!A6", "!9C", "0312345678", "!23", "!A5", "!E7"};
    return QByteArray(lines[k % (sizeof lines / sizeof lines[0])]);
}

// The device: waits for the go byte, sends lines byte by byte at 9600 baud for the stream's
// time, reports the number of lines sent and waits until told to end.
[[noreturn]] void Device(int master, int goFd, int reportFd) {
    char c;
    if (::read(goFd, &c, 1) != 1) _exit(1);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const timespec start = next;
    long sent = 0;
    for (;;) {
        const QByteArray line = StreamLine(sent) + '\r';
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
    while (::read(goFd, &c, 1) > 0) {}  // until the monitor is done
    _exit(0);
}

void PrintCpu(const char* what, double cpu, double wall) {
    std::printf("%-44s cpu %7.1f ms in %5.2f s = %5.2f %% of a core\n", what, cpu * 1000.0, wall, cpu / wall * 100.0);
}

}  // namespace

int main() {
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    SetProgramBaseName(QStringLiteral("kv500"));
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("posix_openpt");
        return 1;
    }
    SetComPortPath(1, QString::fromLatin1(ptsname(master)));
    int go[2], report[2];
    if (::pipe(go) != 0 || ::pipe(report) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        ::close(go[1]);
        ::close(report[0]);
        Device(master, go[0], report[1]);
    }
    ::close(go[0]);
    ::close(report[1]);

    // What 100 bare 10 ms sleeps on the idle terminal cost here: no poll loop gets below this.
    {
        const int fd = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const double c0 = CpuSeconds();
        const Clock::time_point w0 = Clock::now();
        for (int i = 0; i < 300; ++i) {
            pollfd pfd{fd, POLLIN, 0};
            ::poll(&pfd, 1, 10);
        }
        PrintCpu("floor: bare 10 ms sleeps on the terminal", CpuSeconds() - c0, Seconds(Clock::now() - w0));
        ::close(fd);
    }

    LineMonitor monitor;

    // An idle line while scanning, then while monitoring it.
    if (monitor.OpenAll() != 1) {
        std::fprintf(stderr, "the pseudo-terminal could not be opened\n");
        return 1;
    }
    double cpu0 = CpuSeconds();
    Clock::time_point t0 = Clock::now();
    while (Seconds(Clock::now() - t0) < kIdleSeconds) monitor.Poll(10);
    PrintCpu("idle line, scanning (1 port)", CpuSeconds() - cpu0, Seconds(Clock::now() - t0));

    if (!monitor.Choose(1)) return 1;
    cpu0 = CpuSeconds();
    t0 = Clock::now();
    while (Seconds(Clock::now() - t0) < kIdleSeconds) monitor.Poll(10);
    PrintCpu("idle line, monitoring", CpuSeconds() - cpu0, Seconds(Clock::now() - t0));

    // The stream.
    if (::write(go[1], "g", 1) != 1) return 1;
    long received = 0, wrong = 0, sent = -1;
    Clock::time_point sentAt{};
    cpu0 = CpuSeconds();
    t0 = Clock::now();
    for (;;) {
        const MonitorPoll p = monitor.Poll(10);
        for (const QString& line : p.lines) {
            if (line != ExplainedLine(StreamLine(received))) ++wrong;
            ++received;
        }
        if (p.lost) break;
        if (sent < 0) {
            pollfd pfd{report[0], POLLIN, 0};
            if (::poll(&pfd, 1, 0) > 0 && ::read(report[0], &sent, sizeof sent) == sizeof sent) sentAt = Clock::now();
        } else if (received >= sent || Seconds(Clock::now() - sentAt) > 1.0) {
            break;
        }
    }
    const double cpu = CpuSeconds() - cpu0;
    const double wall = Seconds(Clock::now() - t0);
    monitor.CloseAll();
    ::close(go[1]);
    waitpid(child, nullptr, 0);

    std::printf("lines sent %ld, received %ld, lost %ld, wrong %ld (9600 baud, %.1f s)\n", sent, received,
                sent - received, wrong, kStreamSeconds);
    PrintCpu("busy line, monitoring", cpu, wall);
    std::printf("SYSTEM.LOG: %lld bytes\n", static_cast<long long>(QFileInfo(SysLogPath()).size()));
    return sent == received && wrong == 0 ? 0 : 1;
}
