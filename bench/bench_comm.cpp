// Serial waits and throughput: CPU used per second of waiting for bytes that do not come, and
// the bytes per second of a 9600-baud paced stream (wire limit 960 bytes/s) read through the
// serial link from a pseudo-terminal. CPU figures are those of the reading thread.
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "app/CoreToUi.h"
#include "serial/PortMap.h"
#include "platform/UiServices.h"
#include "serial/SerialLink.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// CPU of the calling thread only: the paced writer runs on a thread of its own and is the
// other end of the line, not the tool.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs body until wallSeconds have passed; prints CPU per wall second.
void MeasureIdle(const char* what, double wallSeconds, const std::function<void()>& body) {
    // The time limit is tested only between calls, so a body that sleeps for 1000 ms can overrun
    // it. The CPU figure is therefore divided by the measured wall time, not by wallSeconds: 4 ms
    // of CPU over 2.0 s prints as 2.00 ms per s.
    double cpu0 = CpuSeconds();
    Clock::time_point t0 = Clock::now();
    long calls = 0;
    while (Seconds(Clock::now() - t0) < wallSeconds) {
        body();
        ++calls;
    }
    double wall = Seconds(Clock::now() - t0);
    std::printf("%-58s cpu %6.2f ms per s   (%ld calls)\n", what, (CpuSeconds() - cpu0) * 1000.0 / wall, calls);
}

// Owns the master side of the pseudo-terminal. On any failure slave stays empty, which is what
// main tests; the destructor closes the master if it was opened.
struct Pty {
    int master = -1;
    QString slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = QString::fromLatin1(ptsname(master));
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
};

// Writes count bytes on the master, one every 1.04 ms on an absolute schedule.
void PacedWriter(int fd, int count, std::atomic<bool>& started) {
    // Each wake-up time is computed from the previous target, not from the present time, so a late
    // wake-up does not slow the stream as a whole. One byte is 10 bits on the wire, and 10 / 9600
    // s is about 1042 microseconds.
    Clock::time_point next = Clock::now();
    started = true;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(next);
        // The value wraps at 256, so the reader can work out each expected byte from its position
        // alone.
        uint8_t b = uint8_t(i);
        if (::write(fd, &b, 1) != 1) return;
        next += std::chrono::microseconds(1042);
    }
}

void Throughput(const char* what, int fd, int count, const std::function<int(std::vector<uint8_t>&)>& readSome) {
    std::atomic<bool> started{false};
    std::thread writer(PacedWriter, fd, count, std::ref(started));
    while (!started) std::this_thread::yield();
    std::vector<uint8_t> buf(1024);
    int got = 0, firstChunk = 0;
    bool ordered = true;
    double cpu0 = CpuSeconds();
    Clock::time_point t0 = Clock::now(), first{}, last{};
    while (got < count && Seconds(Clock::now() - t0) < 30) {
        int n = readSome(buf);
        for (int i = 0; i < n; ++i)
            if (buf[size_t(i)] != uint8_t(got + i)) ordered = false;
        if (n > 0) {
            if (got == 0) {
                first = Clock::now();
                firstChunk = n;
            }
            got += n;
            last = Clock::now();
        }
    }
    double cpu = CpuSeconds() - cpu0;
    double wall = Seconds(Clock::now() - t0);
    writer.join();
    double span = Seconds(last - first);
    double rate = span > 0 ? (got - firstChunk) / span : 0;  // bytes after the first read
    std::printf("%-58s %4d bytes  %6.1f bytes/s (%5.1f%% of 960)  cpu %5.1f ms/s  %s\n", what, got, rate,
                rate * 100.0 / 960.0, cpu * 1000.0 / wall, ordered ? "in order" : "OUT OF ORDER");
}

}  // namespace

int main() {
    ConsoleUi ui;
    SetUi(&ui);
    ConnectCoreToUi();
    QTemporaryDir dir;
    SetProgramFolder(dir.path());
    SetProgramBaseName(QStringLiteral("bench_comm"));
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });

    Pty pty;
    if (pty.slave.isEmpty() || !SetComPortPath(3, pty.slave)) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    SerialLink link(SerialReporter{});  // a failure ends the run by its result
    if (!link.Open(3)) return 1;
    std::printf("port COM3 = %s, 9600,n,8,1\n\n", pty.slave.toUtf8().constData());

    std::printf("Waiting for bytes that do not come (2 s each):\n");
    MeasureIdle("WaitFor(1, 100 ms)", 2.0, [&] { link.WaitFor(1, 100); });
    MeasureIdle("WaitFor(1, 1000 ms): sleeps on the port", 2.0, [&] { link.WaitFor(1, 1000); });
    MeasureIdle("Available() poll + WaitForEvents(1)", 2.0, [&] {
        if (link.Available() <= 0) Ui().WaitForEvents(1);
    });

    std::printf("\nPaced stream, 1 byte per 1.04 ms from the master side:\n");
    const int kBytes = 2000;
    Throughput("line-monitor style: wait for 1, read what waits", pty.master, kBytes, [&link](std::vector<uint8_t>& b) {
        if (link.WaitFor(1, 1000) != SerialLink::WaitResult::Ready) return 0;
        return link.Read(b);
    });
    Throughput("transfer style: ReadExactly(32, deadline)", pty.master, kBytes - kBytes % 32, [&link](std::vector<uint8_t>& b) {
        const auto r = link.ReadExactly(std::span(b).first(32), SerialLink::Clock::now() + std::chrono::seconds(5));
        return r == SerialLink::WaitResult::Ready ? 32 : 0;
    });
    link.Close();
    SetSerialDeviceProvider({});
    return 0;
}
