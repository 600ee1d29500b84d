// Serial waits and throughput: CPU used per second of waiting for bytes that do not come, and
// the bytes per second of a 9600-baud paced stream (wire limit 960 bytes/s) read through the
// numbered-port routines from a pseudo-terminal. CPU figures are those of the reading thread.
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "platform/CoreToUi.h"
#include "platform/PortMap.h"
#include "platform/UiServices.h"
#include "serial/SerialLink.h"
#include "serial/mdlComm.h"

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

// Runs one paced stream against readSome, which returns the number of bytes it put at the start of
// the buffer, or 0 to be called again.
void Throughput(const char* what, int16_t port, int fd, int count,
                const std::function<int(std::vector<uint8_t>&)>& readSome) {
    // Has to come before the writer starts: leftovers from an earlier run would shift the order
    // check, and a later purge could drop bytes of this stream.
    G_ClearQue(port, int32_t(win::PURGE_RXCLEAR | win::PURGE_TXCLEAR));
    std::atomic<bool> started{false};
    std::thread writer(PacedWriter, fd, count, std::ref(started));
    while (!started) std::this_thread::yield();
    std::vector<uint8_t> buf(1024);
    int got = 0, firstChunk = 0;
    bool ordered = true;
    double cpu0 = CpuSeconds();
    Clock::time_point t0 = Clock::now(), first{}, last{};
    // The 30 s limit ends a run that lost bytes, but only if readSome returns; it cannot break a
    // wait inside it.
    while (got < count && Seconds(Clock::now() - t0) < 30) {
        int n = readSome(buf);
        // The expected value is the low 8 bits of the stream position: with got = 290 and i = 10,
        // position 300 must hold 44. One lost byte shifts all that follow, so ordered stays false.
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
    // The join comes after the CPU and wall figures are taken, so waiting for the writer does not
    // count, and before started goes out of scope, since the writer holds a reference to it.
    writer.join();
    double span = Seconds(last - first);
    // The clock starts when the first read returns, so that read's bytes are left out. With 1984
    // bytes and a first read of 32, 1952 bytes in 2.034 s give about 960 bytes/s. A single read
    // has no span and reports 0.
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
    if (G_CommOpen(3) != 0) return 1;
    G_SetupComm(3);
    std::printf("port COM3 = %s, 9600,n,8,1, time-outs 100/100 ms\n\n", pty.slave.toUtf8().constData());

    std::printf("Waiting for bytes that do not come (2 s each):\n");
    std::vector<uint8_t> one(1);
    MeasureIdle("G_RcvMsgByte(count 1), 100 ms read time-out", 2.0, [&] { G_RcvMsgByte(3, one, 1); });
    // A longer time-out means fewer returns to the loop: if each call waits its time-out out, 2 s
    // hold about 20 calls at 100 ms but 2 at 1000 ms. The 100 ms setting is put back afterwards
    // for the cases that follow.
    G_SetCommTimeouts(3, 1000, 100);
    MeasureIdle("G_RcvMsgByte(count 1), 1000 ms read time-out", 2.0, [&] { G_RcvMsgByte(3, one, 1); });
    G_SetCommTimeouts(3, 100, 100);
    MeasureIdle("G_GetReceiveLength poll + WaitForEvents(1)", 2.0, [&] {
        if (G_GetReceiveLength(3) <= 0) Ui().WaitForEvents(1);
    });
    MeasureIdle("G_GetReceiveLength poll + DoEvents + G_WaitReceive(10 ms)", 2.0, [&] {
        if (G_GetReceiveLength(3) <= 0) {
            Ui().DoEvents();
            G_WaitReceive(3, 1, 10);
        }
    });
    MeasureIdle("G_WaitReceive(1, 1000 ms): sleeps on the port", 2.0, [&] { G_WaitReceive(3, 1, 1000); });

    std::printf("\nPaced stream, 1 byte per 1.04 ms from the master side:\n");
    // The cases that read blocks of 32 send kBytes - kBytes % 32 = 1984 bytes, which is 62 whole
    // blocks. With all 2000, the last 16 bytes would never fill a block.
    const int kBytes = 2000;
    Throughput("line-monitor style: length poll, read what waits", 3, pty.master, kBytes, [](std::vector<uint8_t>& b) {
        int32_t n = G_GetReceiveLength(3);
        if (n <= 0) {
            Ui().WaitForEvents(1);
            return 0;
        }
        // The length is capped at the buffer's 1024 bytes, which also keeps it within int16_t.
        return int(G_RcvMsgByte(3, b, int16_t(std::min<int32_t>(n, int32_t(b.size())))));
    });
    Throughput("transfer style: wait for 32, read 32", 3, pty.master, kBytes - kBytes % 32, [](std::vector<uint8_t>& b) {
        if (G_GetReceiveLength(3) < 32) {
            Ui().DoEvents();
            G_WaitReceive(3, 32, 10);
            if (G_GetReceiveLength(3) < 32) return 0;
        }
        return int(G_RcvMsgByte(3, b, 32));
    });
    Throughput("blocking style: G_RcvMsgByte(count 32) waits itself", 3, pty.master, kBytes - kBytes % 32,
               [](std::vector<uint8_t>& b) { return int(G_RcvMsgByte(3, b, 32)); });
    Throughput("readiness: G_WaitReceive(32, no limit), read 32", 3, pty.master, kBytes - kBytes % 32,
               [](std::vector<uint8_t>& b) {
                   // Relies on the stream being whole blocks: a remainder would leave this wait
                   // without an end, out of reach of the 30 s limit in Throughput.
                   if (G_WaitReceive(3, 32, -1) < 32) return 0;
                   return int(G_RcvMsgByte(3, b, 32));
               });

    G_CommClose(3);
    {
        SerialLink link;
        if (!link.Open(3)) return 1;
        auto read32 = [&link](std::vector<uint8_t>& b) {
            // The deadline is set anew for each block. At this pace 32 bytes take about 33 ms, so
            // 5 s passes only if the stream stalls; then the block counts as 0 and the outer loop
            // tries again.
            const auto r = link.ReadExactly(std::span(b).first(32), SerialLink::Clock::now() + std::chrono::seconds(5));
            return r == SerialLink::WaitResult::Ready ? 32 : 0;
        };
        // Throughput purges through the numbered port; the link starts with empty queues.
        std::atomic<bool> started{false};
        std::thread writer(PacedWriter, pty.master, kBytes - kBytes % 32, std::ref(started));
        std::vector<uint8_t> buf(1024);
        int got = 0;
        const double cpu0 = CpuSeconds();
        const Clock::time_point t0 = Clock::now();
        while (got < kBytes - kBytes % 32 && Seconds(Clock::now() - t0) < 30) got += read32(buf);
        const double wall = Seconds(Clock::now() - t0);
        writer.join();
        std::printf("%-58s %4d bytes  cpu %5.1f ms/s\n", "SerialLink::ReadExactly(32, deadline)", got,
                    (CpuSeconds() - cpu0) * 1000.0 / wall);
    }
    SetSerialDeviceProvider({});
    return 0;
}
